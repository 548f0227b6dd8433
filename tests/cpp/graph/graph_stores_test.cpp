// The graph stores of typed kernels: lookups and adjacency shared by both,
// the eager store's length checks, and the Parquet-backed store's fills,
// prefetching, counters and file checks.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "graph_fixtures.hpp"
#include "korvane/graph/typed/eager_graph_store.hpp"
#include "korvane/graph/typed/parquet_graph_store.hpp"
#include "korvane_test.hpp"
#include "parquet_fixtures.hpp"

namespace korvane {
namespace {

using namespace test_tables;
using namespace test_parquet;
using graph::GraphId;
using traversal::native::EagerGraphStore;
using traversal::native::GraphOwner;
using traversal::native::OutgoingEdge;
using traversal::typed::ArrowRow;
using traversal::typed::EmptyPayload;
using traversal::typed::ParquetGraphStore;
using traversal::typed::ParquetPaths;
using traversal::typed::PayloadField;

using parquet_fixtures::Weight;

// A record reading the string column "name".
struct Name {
  std::string value;
  // The store calls this for each row it fills. A column that is not among the fields read returns
  // its lookup error from here, before any record exists.
  static Result<Name> decode(const ArrowRow& row) {
    KV_ASSIGN_OR_RETURN(const ::arrow::Array& column, row.column("name"));
    // The cast does not check the type, so "name" must be a plain utf8 column, as str_array builds
    // it. GetString copies the text, so the record does not depend on the Arrow batch.
    return Name{static_cast<const ::arrow::StringArray&>(column).GetString(static_cast<int64_t>(row.row))};
  }
};

// Nodes 0..3 named a..d; edges 0: 0->1, 1: 2->3, 2: 2->0, 3: 1->2 with w = 10 * edge.
std::shared_ptr<::arrow::RecordBatch> store_nodes(uint64_t count = 4) {
  std::vector<std::optional<std::string>> names;
  for (uint64_t row = 0; row < count; ++row) names.push_back(std::string(1, static_cast<char>('a' + row)));
  return dense_nodes(count, {column("name", str_array(names))});
}
std::shared_ptr<::arrow::RecordBatch> store_edges(std::vector<std::optional<int64_t>> weights = {0, 10, 20, 30}) {
  return dense_edges({{0, 1}, {2, 3}, {2, 0}, {1, 2}}, {column("w", i64_array(weights))});
}

// Flattens the four counters so that one comparison checks them all. {1, 1, 2, 1} reads as one
// read call, one row requested, two rows selected and one row group touched.
std::vector<uint64_t> counts(const traversal::typed::ParquetPayloadFile& file) {
  const auto c = file.counters();
  return {c.read_calls, c.requested_rows, c.selected_rows, c.row_groups};
}

TEST(EagerStore, ChecksLengthsThenServesRecordsAndAdjacency) {
  const graph::Graph graph = graph_fixtures::build(store_nodes(), store_edges());
  // The owner only borrows the graph, so `graph` must outlive every store created from it. The
  // same holds for the record vectors below.
  const auto owner = GraphOwner::borrowed(graph);
  using Store = EagerGraphStore<EmptyPayload, Weight>;
  const std::vector<EmptyPayload> three_nodes(3), four_nodes(4);
  const std::vector<Weight> three_edges(3), edges{{0}, {10}, {20}, {30}};
  // Both lengths are wrong here, and the node length is the one reported. The next check corrects
  // the nodes so that the edge length is reached.
  EXPECT_ERROR(Store::create(owner, Store::NodeRecords::borrowed(three_nodes), Store::EdgeRecords::borrowed(three_edges)),
               "native node payload length 3 does not match graph node count 4");
  EXPECT_ERROR(Store::create(owner, Store::NodeRecords::borrowed(four_nodes), Store::EdgeRecords::borrowed(three_edges)),
               "native edge payload length 3 does not match graph edge count 4");

  ASSERT_OK_AND_ASSIGN(Store store, Store::create(owner, Store::NodeRecords::borrowed(four_nodes),
                                                  Store::EdgeRecords::borrowed(edges)));
  // The remaining calls go through the common interface, as a kernel written for either store
  // would make them.
  const traversal::native::GraphStore<EmptyPayload, Weight>& view = store;
  ASSERT_OK_AND_ASSIGN(auto out, view.outgoing(2));
  // Each entry is an edge row and its target: node 2 has edge 1 to node 3 and edge 2 to node 0, in
  // edge-row order.
  EXPECT_EQ(std::vector<OutgoingEdge>(out.begin(), out.end()), (std::vector<OutgoingEdge>{{1, 3}, {2, 0}}));
  ASSERT_OK_AND_ASSIGN(auto again, view.outgoing(2));
  EXPECT_EQ(again.data(), out.data());  // built once
  // Node 3 is only ever a target. Having no outgoing edges gives an empty list, while row 4 below
  // does not exist and is an error.
  ASSERT_OK_AND_ASSIGN(auto none, view.outgoing(3));
  EXPECT_TRUE(none.empty());
  EXPECT_ERROR(view.outgoing(4), "node row 4 is out of range");
  EXPECT_ERROR(view.node(4), "node row 4 is out of range");
  EXPECT_ERROR(view.edge(4), "edge row 4 is out of range");
  ASSERT_OK_AND_ASSIGN(const Weight& weight, view.edge(3));
  EXPECT_EQ(weight.value, 30u);
  // Same address as the caller's vector element: borrowed records are served in place and not
  // copied.
  EXPECT_EQ(&weight, &edges[3]);
  // An ID lookup outside the graph succeeds with no value, unlike node(4) and edge(4) above, which
  // return errors.
  EXPECT_EQ(*view.external_node(4), std::nullopt);
  EXPECT_EQ(*view.external_node(1), std::optional<GraphId>(GraphId(uint64_t{1})));
  EXPECT_EQ(*view.external_edge(3), std::optional<GraphId>(GraphId(uint64_t{3})));
  EXPECT_EQ(*view.resolve_node(GraphId(uint64_t{2})), std::optional<uint32_t>(2));
  EXPECT_EQ(*view.resolve_node(GraphId(std::string_view("2"))), std::nullopt);
  EXPECT_EQ(view.dense_node_count(), std::optional<uint64_t>(4));
  // Row 9 does not exist, yet the eager store accepts the request, as its records are already in
  // memory. The Parquet store refuses such a row.
  const uint32_t bad[] = {9};
  EXPECT_OK(view.prefetch_outgoing(bad));
}

class ParquetStore : public ::testing::Test {
 protected:
  void SetUp() override {
    paths_ = {dir_.path("nodes.parquet"), dir_.path("edges.parquet")};
    // The lists are row-group sizes. Nodes split into row 0 and rows 1 to 3; edges into rows 0 and
    // 1, an empty group, and rows 2 and 3. The empty group checks that row numbers are still
    // mapped to the right group, and the counter expectations below depend on this layout.
    write_parquet(paths_.nodes, store_nodes(), {1, 3});
    write_parquet(paths_.edges, store_edges(), {2, 0, 2});
    // Built from nodes without the "name" column, so a name that a store returns can only have
    // come from the nodes file.
    graph_ = std::make_shared<const graph::Graph>(graph_fixtures::build(dense_nodes(4), store_edges()));
  }

  // Opens a store over the fixture's graph and whatever files paths_ names at that moment, so
  // tests that rewrite a file do so before calling this. The store shares ownership of the graph.
  template <class N, class E>
  std::unique_ptr<ParquetGraphStore<N, E>> open(std::vector<PayloadField> node_fields,
                                                std::vector<PayloadField> edge_fields) {
    auto store = ParquetGraphStore<N, E>::from_owner(GraphOwner::shared(graph_), paths_, std::move(node_fields),
                                                     std::move(edge_fields));
    // The streamed message is evaluated only when the check fails, so error() is not called on a
    // successful result.
    EXPECT_TRUE(store.ok()) << store.error().to_string();
    return std::move(store).value();
  }

  TempDir dir_;
  ParquetPaths paths_;
  std::shared_ptr<const graph::Graph> graph_;
};

TEST_F(ParquetStore, ReadsEachRecordOnce) {
  auto store = open<EmptyPayload, Weight>({}, {PayloadField::aliased("w", "w")});
  ASSERT_OK_AND_ASSIGN(const Weight& weight, store->edge(3));
  EXPECT_EQ(weight.value, 30u);
  // Edge 3 lies in the last row group, which holds two rows: one row is requested but both are
  // selected.
  EXPECT_EQ(counts(store->edges_file()), (std::vector<uint64_t>{1, 1, 2, 1}));
  ASSERT_OK_AND_ASSIGN(const Weight& again, store->edge(3));
  EXPECT_EQ(&again, &weight);
  // Unchanged counters show that the second call was answered from the kept record.
  EXPECT_EQ(counts(store->edges_file()), (std::vector<uint64_t>{1, 1, 2, 1}));
  EXPECT_EQ(store->materialized_edges(), 1u);

  // Empty node fields: records without touching the nodes file, still counted.
  ASSERT_OK(store->node(0));
  ASSERT_OK(store->node(0));
  EXPECT_EQ(store->materialized_nodes(), 1u);
  EXPECT_EQ(counts(store->nodes_file()), (std::vector<uint64_t>{0, 0, 0, 0}));
  EXPECT_ERROR(store->node(4), "node row 4 is out of range");
  EXPECT_ERROR(store->edge(4), "edge row 4 is out of range");
}

TEST_F(ParquetStore, PrefetchReadsAnExpansionOnceWithOneReadPerFile) {
  auto store = open<Name, Weight>({PayloadField::aliased("name", "name")}, {PayloadField::aliased("w", "w")});
  // Row 2 is valid and comes first, but the whole list is checked before any read, so the counters
  // stay at zero.
  const uint32_t bad[] = {2, 9};
  EXPECT_ERROR(store->prefetch_outgoing(bad), "node row 9 is out of range");
  EXPECT_EQ(counts(store->edges_file()), (std::vector<uint64_t>{0, 0, 0, 0}));

  // The repeated node must not double the work: two edge rows are requested below, not four.
  const uint32_t twice[] = {2, 2};
  ASSERT_OK(store->prefetch_outgoing(twice));
  // Edges 1 and 2 of node 2 (rows 1 and 2: groups 0 and 2); nodes 2, 3 and 0.
  EXPECT_EQ(counts(store->edges_file()), (std::vector<uint64_t>{1, 2, 4, 2}));
  // Three rows are requested: node 2 itself and its targets 3 and 0. Row 0 is in the first group
  // and rows 2 and 3 in the second, so both groups are read and all 1 + 3 rows selected.
  EXPECT_EQ(counts(store->nodes_file()), (std::vector<uint64_t>{1, 3, 4, 2}));
  EXPECT_EQ(store->materialized_edges(), 2u);
  EXPECT_EQ(store->materialized_nodes(), 3u);
  ASSERT_OK(store->prefetch_outgoing(twice));
  EXPECT_EQ(counts(store->edges_file()), (std::vector<uint64_t>{1, 2, 4, 2}));
  EXPECT_EQ(counts(store->nodes_file()), (std::vector<uint64_t>{1, 3, 4, 2}));

  ASSERT_OK_AND_ASSIGN(const Name& name, store->node(3));
  EXPECT_EQ(name.value, "d");
  ASSERT_OK_AND_ASSIGN(const Weight& weight, store->edge(2));
  EXPECT_EQ(weight.value, 20u);
  // Still one read call, so node(3) was served from what the prefetch had stored.
  EXPECT_EQ(counts(store->nodes_file())[0], 1u);
}

TEST_F(ParquetStore, AFailedFillFillsNothingAndIsRetried) {
  // The read succeeds, but the records cannot decode without a "w" column.
  auto strings = open<EmptyPayload, Weight>({}, {PayloadField::aliased("id", "id")});
  // The file does have "w", but the store was asked to read only "id", so the decoder looks for
  // "w" among columns that lack it.
  const std::string missing = "missing payload column \"w\": Field named 'w' not found or not unique in the schema.";
  EXPECT_ERROR(strings->edge(0), missing);
  EXPECT_ERROR(strings->edge(0), missing);
  EXPECT_EQ(strings->materialized_edges(), 0u);
  EXPECT_EQ(counts(strings->edges_file())[0], 2u);  // read again: nothing was kept
}

// Threads racing for the same slots: every record is right, and each slot
// is counted once however many fills raced for it.
TEST_F(ParquetStore, RacingFillsKeepTheFirstRecordAndCountEachSlotOnce) {
  auto store = open<Name, Weight>({PayloadField::aliased("name", "name")}, {PayloadField::aliased("w", "w")});
  std::vector<std::thread> threads;
  std::vector<std::string> failures(4);
  for (size_t worker = 0; worker < failures.size(); ++worker) {
    threads.emplace_back([&, worker] {
      for (uint32_t round = 0; round < 4; ++round) {
        // Each worker visits all four nodes from a different start: worker 1 goes 1, 2, 3, 0.
        // Prefetching a node also fills its targets, so the workers keep meeting on the same
        // slots.
        const uint32_t node = (round + static_cast<uint32_t>(worker)) % 4;
        const uint32_t nodes[] = {node};
        const Status prefetched = store->prefetch_outgoing(nodes);
        // The node number doubles as an edge row, which works because the graph has four of each.
        // Edge k weighs 10 * k.
        auto weight = store->edge(node);
        auto name = store->node(node);
        if (!prefetched.ok() || !weight.ok() || !name.ok() || weight->get().value != std::optional<uint64_t>(10 * node) ||
            name->get().value != std::string(1, static_cast<char>('a' + node))) {
          // Each worker writes only its own entry, and the main thread reads them after the joins,
          // so no lock is needed.
          failures[worker] = "wrong record for node " + std::to_string(node);
        }
      }
    });
  }
  for (auto& thread : threads) thread.join();
  for (const auto& failure : failures) EXPECT_EQ(failure, "");
  // Sixteen rounds in total asked for these records, yet each of the four slots counts once.
  EXPECT_EQ(store->materialized_nodes(), 4u);
  EXPECT_EQ(store->materialized_edges(), 4u);
}

TEST_F(ParquetStore, FilesMustStillMatchTheGraph) {
  const std::string fewer = dir_.path("fewer.parquet");
  write_parquet(fewer, store_nodes(3));
  const std::string more = dir_.path("more.parquet");
  // The graph's four edges plus a fifth, 3->3, so only the row count gives the file away.
  write_parquet(more, dense_edges({{0, 1}, {2, 3}, {2, 0}, {1, 2}, {3, 3}}));
  struct Case {
    ParquetPaths paths;
    std::string error;
  };
  // In the last case both files are wrong, and the missing nodes file is the one reported.
  const Case cases[] = {
      {{fewer, paths_.edges}, "parquet file " + fewer + " has 3 rows but the graph has 4 nodes"},
      {{paths_.nodes, more}, "parquet file " + more + " has 5 rows but the graph has 4 edges"},
      {{dir_.path("gone"), more}, "failed to open " + dir_.path("gone") + ": No such file or directory"},
  };
  for (const Case& test : cases) {
    // No payload fields are requested, and the files are still checked when the store is created.
    EXPECT_ERROR((ParquetGraphStore<EmptyPayload, Weight>::from_owner(GraphOwner::shared(graph_), test.paths, {}, {})),
                 test.error);
  }
}

// A lazily loaded graph's paths carry what each file was when its topology
// was read; a store refuses a file that differs since, although its row count
// still matches, and takes one whose size, footer and modification time are
// all as they were. (Modification times are set explicitly, so that a
// coarse file-system clock cannot hide a rewrite.)
TEST_F(ParquetStore, FilesChangedSinceTheTopologyWasReadAreRefused) {
  // Works on a copy because loading the topology records the file identities in the paths it is
  // given. paths_ stays without them for the last part of the test.
  ParquetPaths loaded = paths_;
  ASSERT_OK(graph::Graph::from_parquet_topology(loaded));
  ASSERT_TRUE(loaded.nodes_identity.has_value());
  ASSERT_TRUE(loaded.edges_identity.has_value());
  const auto open_loaded = [&] {
    return ParquetGraphStore<EmptyPayload, Weight>::from_owner(GraphOwner::shared(graph_), loaded, {},
                                                                {PayloadField::aliased("w", "w")});
  };
  ASSERT_OK(open_loaded());
  const auto loaded_time = std::filesystem::last_write_time(paths_.edges);
  const auto later = loaded_time + std::chrono::seconds(1);
  const std::string changed = "parquet file " + paths_.edges + " changed since the graph was loaded";
  struct Case {
    const char* what;
    std::vector<std::optional<int64_t>> weights;
    std::filesystem::file_time_type modified;
    bool refused;
  };
  // Each case isolates one signal. The second restores the old time, so only the size or footer
  // can betray the change. The third keeps the bytes, so only the time differs. The fourth shows
  // that rewriting a file is not in itself a reason to refuse it.
  const Case cases[] = {
      {"the weights in another order, written later", {30, 20, 10, 0}, later, true},
      {"other weights, the old modification time", {50, 50, 50, 50}, loaded_time, true},
      {"the same bytes, written later", {0, 10, 20, 30}, later, true},
      {"the same bytes and modification time", {0, 10, 20, 30}, loaded_time, false},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.what);
    write_parquet(paths_.edges, store_edges(test.weights), {2, 0, 2});
    // Must follow the write, which would otherwise replace the chosen time with the current one.
    std::filesystem::last_write_time(paths_.edges, test.modified);
    if (test.refused) {
      EXPECT_ERROR(open_loaded(), changed);
    } else {
      EXPECT_OK(open_loaded());
    }
  }
  // Paths that carry no identities check none.
  write_parquet(paths_.edges, store_edges({50, 50, 50, 50}), {2, 0, 2});
  // Opened through paths_ and not `loaded`, so the rewritten file is accepted and edge 0 has its
  // new weight of 50.
  auto unchecked = open<EmptyPayload, Weight>({}, {PayloadField::aliased("w", "w")});
  ASSERT_OK_AND_ASSIGN(const Weight& weight, unchecked->edge(0));
  EXPECT_EQ(weight.value, 50u);
}

// Payload pages that changed on disk, read by several threads at once: the
// rows of the bad page fail for every reader with the file named and are
// never filled; the other rows read as usual.
TEST_F(ParquetStore, ChangedPagesFailEveryReaderAndFillNothing) {
  write_parquet(paths_.edges, store_edges(), {2, 0, 2}, checksummed_plain());
  flip_page_bit(paths_.edges, 0, 3);  // "w" of edges 0 and 1
  // The store still opens: the damage is found only when the page is read.
  auto store = open<EmptyPayload, Weight>({}, {PayloadField::aliased("w", "w")});
  const std::string error = "failed to read parquet data from " + paths_.edges +
                            ": could not verify page integrity, CRC checksum verification failed for page_ordinal 0";
  std::vector<std::thread> threads;
  std::vector<std::string> failures(4);
  for (size_t worker = 0; worker < failures.size(); ++worker) {
    threads.emplace_back([&, worker] {
      for (uint32_t round = 0; round < 4; ++round) {
        const uint32_t edge = (round + static_cast<uint32_t>(worker)) % 4;
        auto weight = store->edge(edge);
        // Edges 0 and 1 share the damaged page and must fail with exactly this error in every
        // round, while edges 2 and 3 must still give 20 and 30.
        const bool right = edge < 2 ? !weight.ok() && weight.error().to_string() == error
                                    : weight.ok() && weight->get().value == std::optional<uint64_t>(10 * edge);
        if (!right) failures[worker] = "wrong outcome for edge " + std::to_string(edge);
      }
    });
  }
  for (auto& thread : threads) thread.join();
  for (const auto& failure : failures) EXPECT_EQ(failure, "");
  // Only edges 2 and 3 were kept; no failed read left a record behind.
  EXPECT_EQ(store->materialized_edges(), 2u);
  const uint32_t all[] = {0, 1, 2, 3};
  // Expanding all four nodes needs every edge, so the damaged page fails the whole call although
  // two of the records are already held.
  EXPECT_ERROR(store->prefetch_outgoing(all), error);
}

// A payload column whose type is not the one the record needs: the record's
// own error, and nothing filled.
TEST_F(ParquetStore, APayloadColumnOfAnotherTypeFillsNothing) {
  write_parquet(paths_.edges, dense_edges({{0, 1}, {2, 3}, {2, 0}, {1, 2}}, {column("w", str_array({"0", "1", "2", "3"}))}),
                {2, 0, 2});
  // Opening succeeds with the wrong column type; the mismatch appears when a record is first
  // decoded.
  auto store = open<EmptyPayload, Weight>({}, {PayloadField::aliased("w", "w")});
  EXPECT_ERROR(store->edge(1), "\"w\" must be an integer column, got Utf8");
  EXPECT_EQ(store->materialized_edges(), 0u);
}

TEST_F(ParquetStore, SharedOwnerKeepsTheGraphAlive) {
  auto store = open<EmptyPayload, EmptyPayload>({}, {});
  // A weak pointer observes the graph without keeping it alive, so it can tell when the last owner
  // is gone.
  const std::weak_ptr<const graph::Graph> watch = graph_;
  // Drops the fixture's own reference, leaving the store as the only owner.
  graph_.reset();
  EXPECT_FALSE(watch.expired());
  ASSERT_OK_AND_ASSIGN(auto out, store->outgoing(0));
  EXPECT_EQ(out.size(), 1u);
  store.reset();
  // With the store gone the graph is freed too, so nothing else was holding on to it.
  EXPECT_TRUE(watch.expired());
}

}  // namespace
}  // namespace korvane
