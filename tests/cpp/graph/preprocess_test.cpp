// The ID maps built by preprocessing: dense, u64 and string identities, the
// edge pairs, row-range checks, sliced columns, and the parallel path
// checked against the serial algorithm on generated tables.
#include <random>

#include <gtest/gtest.h>

#include "graph_fixtures.hpp"
#include "korvane/graph/preprocess.hpp"
#include "korvane/pool.hpp"
#include "korvane_test.hpp"

namespace korvane {
namespace {

using namespace test_tables;
using graph::Repo;
using graph::repo::DenseIdentity;
using graph::repo::Preprocessed;
using graph::repo::StrIdentity;
using graph::repo::U64Identity;
using graph::repo::detail::StrColumns;
using graph::repo::detail::U64Columns;

using BatchPtr = std::shared_ptr<::arrow::RecordBatch>;
using Pairs = std::vector<std::pair<uint32_t, uint32_t>>;

// Runs the ID preprocessing on small hand-made tables and on generated graphs, checking which
// identity it picks, the pairs of source and destination rows, and the error texts. Tables enter
// through the public calls, or as column views built here and passed straight to the serial and
// parallel passes. For the oracle, generate makes a graph with at most one planted fault,
// check_u64 and check_str encode it as numbers and as text, and expect_agreement takes the serial
// pass as the reference. The column views are dereferenced without a check, so the tables given to
// these helpers need all four columns in the right type.
U64Columns u64_columns(const BatchPtr& nodes, const BatchPtr& edges) {
  return {*graph::repo::u64_col(*nodes, "id"), *graph::repo::u64_col(*edges, "id"),
          *graph::repo::u64_col(*edges, "src"), *graph::repo::u64_col(*edges, "dest")};
}

// Each column is viewed on its own, so the four may use different string layouts, as check_str
// relies on.
StrColumns str_columns(const BatchPtr& nodes, const BatchPtr& edges) {
  return {*graph::repo::str_col(*nodes, "id"), *graph::repo::str_col(*edges, "id"),
          *graph::repo::str_col(*edges, "src"), *graph::repo::str_col(*edges, "dest")};
}

TEST(Identity, DenseWhenIdsAreRowPositions) {
  // The second edge is a self-loop on node 2, which is valid and gives the pair {2, 2}.
  ASSERT_OK_AND_ASSIGN(auto pre, graph::repo::preprocess_u64(*dense_nodes(3), *dense_edges({{0, 1}, {2, 2}})));
  const auto* dense = std::get_if<DenseIdentity>(&pre.identity);
  ASSERT_NE(dense, nullptr);
  EXPECT_EQ(dense->node_count, 3u);
  EXPECT_EQ(dense->edge_count, 2u);
  EXPECT_EQ(pre.pairs, (Pairs{{0, 1}, {2, 2}}));
}

TEST(Identity, U64WhenNodeIdsAreNotRows) {
  // Edges are written {id, src, dest}. Node 12 is row 2 and node 10 is row 0, so edge 0 becomes
  // the pair {2, 0}. The edge IDs equal their rows, yet the result is not dense, because one table
  // out of step is enough.
  ASSERT_OK_AND_ASSIGN(auto pre, graph::repo::preprocess_u64(*nodes_u64({10, 11, 12}),
                                                             *edges_u64({{0, 12, 10}, {1, 11, 11}})));
  const auto* ids = std::get_if<U64Identity>(&pre.identity);
  ASSERT_NE(ids, nullptr);
  EXPECT_EQ(ids->node_ids, (std::vector<uint64_t>{10, 11, 12}));
  EXPECT_EQ(ids->edge_ids, (std::vector<uint64_t>{0, 1}));
  EXPECT_EQ(ids->node_index.size(), 3u);
  EXPECT_EQ(ids->node_index.at(12), 2u);
  EXPECT_EQ(pre.pairs, (Pairs{{2, 0}, {1, 1}}));
}

TEST(Identity, U64WhenOnlyEdgeIdsAreNotRows) {
  // The reverse case: node IDs equal their rows but the edge IDs are swapped. One identity covers
  // both tables, so the node index must still be filled for nodes that were dense.
  ASSERT_OK_AND_ASSIGN(auto pre, graph::repo::preprocess_u64(*dense_nodes(2), *edges_u64({{1, 0, 1}, {0, 1, 0}})));
  const auto* ids = std::get_if<U64Identity>(&pre.identity);
  ASSERT_NE(ids, nullptr);
  EXPECT_EQ(ids->node_ids, (std::vector<uint64_t>{0, 1}));
  EXPECT_EQ(ids->node_index.at(1), 1u);
  EXPECT_EQ(ids->edge_ids, (std::vector<uint64_t>{1, 0}));
}

TEST(Identity, EmptyTables) {
  // With no rows, no ID differs from its row, so the identity is dense. The offsets hold one entry
  // more than there are nodes, hence a single 0.
  ASSERT_OK_AND_ASSIGN(auto dense, Repo::from_tables(dense_nodes(0), dense_edges({})));
  EXPECT_TRUE(std::holds_alternative<DenseIdentity>(dense.identity()));
  EXPECT_EQ(dense.offsets(), std::vector<uint32_t>{0});
  EXPECT_TRUE(dense.targets().empty());
  EXPECT_TRUE(dense.edge_ids().empty());
  EXPECT_EQ(dense.node_count(), 0u);

  // There are no values to look at, so the column type alone must select the string identity.
  ASSERT_OK_AND_ASSIGN(auto str, Repo::from_tables(nodes_str({}, StrKind::Utf8View), edges_str({}, StrKind::LargeUtf8)));
  EXPECT_TRUE(std::holds_alternative<StrIdentity>(str.identity()));
  EXPECT_EQ(str.offsets(), std::vector<uint32_t>{0});
}

TEST(Identity, StringIdsStoredOnceAndShared) {
  for (auto kind : {StrKind::Utf8, StrKind::LargeUtf8, StrKind::Utf8View}) {
    // The empty string is a valid ID, distinct from null. The long IDs exceed the 12 bytes that an
    // Arrow string view can hold inline, so the view layout is read in both its forms.
    ASSERT_OK_AND_ASSIGN(
        auto repo, Repo::from_tables(nodes_str({"alpha", "", "a-long-identifier-beyond-twelve"}, kind),
                                     edges_str({{"x", "alpha", ""}, {"a-long-edge-identifier!", "", "alpha"}}, kind)));
    const auto& ids = std::get<StrIdentity>(repo.identity());
    ASSERT_EQ(ids.node_ids.size(), 3u);
    EXPECT_EQ(ids.node_ids[2], "a-long-identifier-beyond-twelve");
    EXPECT_EQ(ids.edge_ids[1], "a-long-edge-identifier!");
    // Looks up each stored ID and expects its own row back, so the array and the index must agree
    // in both content and numbering.
    for (uint32_t node = 0; node < 3; ++node) {
      const auto found = ids.node_index.find(ids.node_ids[node]);
      ASSERT_NE(found, ids.node_index.end());
      EXPECT_EQ(found->second, node);
      // The key is the same bytes as the array entry, inside the node text.
      EXPECT_EQ(found->first.data(), ids.node_ids[node].data());
    }
    // Row 0 begins the text buffer, so the first entry of each array must point at the very start
    // of that buffer.
    EXPECT_EQ(ids.node_ids[0].data(), ids.node_text.get());
    EXPECT_EQ(ids.edge_ids[0].data(), ids.edge_text.get());
    // Edge x runs from node 0 to node 1 and the other edge from node 1 to node 0; listed by
    // source, the targets are 1 and 0.
    EXPECT_EQ(repo.targets(), (std::vector<uint32_t>{1, 0}));
  }
}

// Columns that are slices of larger arrays (non-zero array offsets, validity
// bits at an offset) read the right rows in every layout.
TEST(Identity, SlicedColumns) {
  for (auto kind : {StrKind::Utf8, StrKind::LargeUtf8, StrKind::Utf8View}) {
    // If the array offset were ignored, node 0 would be "skip" and the edges naming the last node
    // would find nothing.
    auto nodes = nodes_str({"skip", "a", "b-is-a-long-identifier"}, kind)->Slice(1);
    // The hidden row is null in all three columns, so reading validity bits without the offset
    // would report a null in row 0.
    auto edges = make_batch({column("id", str_array({std::nullopt, "e0", "e1"}, kind)),
                             column("src", str_array({std::nullopt, "a", "b-is-a-long-identifier"}, kind)),
                             column("dest", str_array({std::nullopt, "b-is-a-long-identifier", "a"}, kind))})
                     ->Slice(1);
    ASSERT_OK_AND_ASSIGN(auto repo, Repo::from_tables(nodes, edges));
    EXPECT_EQ(repo.node_count(), 2u);
    EXPECT_EQ(repo.targets(), (std::vector<uint32_t>{1, 0}));
    EXPECT_EQ(repo.external_node(1)->as_str(), "b-is-a-long-identifier");
  }
  // Once the 9 is hidden, the remaining IDs 0 and 1 equal their rows within the slice. Density is
  // therefore judged by slice row, not by position in the underlying array.
  auto nodes = nodes_u64({9, 0, 1})->Slice(1);
  auto edges = make_batch({column("id", u64_array({std::nullopt, 0})), column("src", u64_array({std::nullopt, 1})),
                           column("dest", u64_array({std::nullopt, 0}))})
                   ->Slice(1);
  ASSERT_OK_AND_ASSIGN(auto repo, Repo::from_tables(nodes, edges));
  EXPECT_TRUE(std::holds_alternative<DenseIdentity>(repo.identity()));
  EXPECT_EQ(repo.targets(), (std::vector<uint32_t>{0}));
}

TEST(RowRange, TooManyRowsForInternalIds) {
  const std::string nodes_text = "too many nodes for u32 internal IDs: out of range integral type conversion attempted";
  const std::string edges_text = "too many edges for u32 internal IDs: out of range integral type conversion attempted";
  // max_row is the last row number allowed. Passing 1 reaches the limit with a third row, where
  // the real u32 limit would need billions.
  const auto u64_case = [](const BatchPtr& nodes, const BatchPtr& edges, uint64_t max_row) {
    return graph::repo::detail::preprocess_u64_serial(u64_columns(nodes, edges), max_row);
  };
  // Row 2 is past the last internal ID 1.
  EXPECT_ERROR(u64_case(dense_nodes(3), dense_edges({}), 1), nodes_text);
  // The null check of a row comes first, the duplicate check after.
  EXPECT_ERROR(u64_case(make_batch({column("id", u64_array({0, 1, std::nullopt}))}), dense_edges({}), 1),
               "nodes row 2 has null id");
  // Row 2 repeats ID 0 and is also past the limit; the limit is reported.
  EXPECT_ERROR(u64_case(nodes_u64({0, 1, 0}), dense_edges({}), 1), nodes_text);
  // For edges the row check comes after every other check of the row.
  EXPECT_ERROR(u64_case(dense_nodes(2), dense_edges({{0, 1}, {1, 0}, {0, 0}}), 1), edges_text);
  // Row 2 is past the limit here too, but its missing destination 7 is reported first.
  EXPECT_ERROR(u64_case(dense_nodes(2), edges_u64({{0, 0, 1}, {1, 1, 0}, {2, 0, 7}}), 1),
               "edge row 2 references missing dest 7");
  EXPECT_ERROR(u64_case(dense_nodes(2), edges_u64({{0, 0, 1}, {1, 1, 0}, {1, 0, 0}}), 1), "duplicate edge id 1");
  // Rows 0 and 1 both fit, which shows that the limit is inclusive.
  EXPECT_OK(u64_case(dense_nodes(2), dense_edges({{0, 1}, {1, 0}}), 1));

  const auto str_case = [](const BatchPtr& nodes, const BatchPtr& edges, uint64_t max_row) {
    return graph::repo::detail::preprocess_str_serial(str_columns(nodes, edges), max_row);
  };
  // The string pass keeps the same order as the u64 pass: the repeated "a" in row 2 yields to the
  // row limit.
  EXPECT_ERROR(str_case(nodes_str({"a", "b", "a"}), edges_str({}), 1), nodes_text);
  EXPECT_ERROR(str_case(nodes_str({"a", "b"}), edges_str({{"0", "a", "b"}, {"1", "a", "b"}, {"2", "a", "c"}}), 1),
               "edge row 2 references missing dest \"c\"");
  // The same edges as in the case above, but with a destination that exists, so only the row limit
  // is left to fail.
  EXPECT_ERROR(str_case(nodes_str({"a", "b"}), edges_str({{"0", "a", "b"}, {"1", "a", "b"}, {"2", "a", "b"}}), 1),
               edges_text);
}

TEST(ColumnViews, MissingOrWrongColumn) {
  // One int64 id column serves both failures: the other names are absent, and id has a type
  // neither reader takes. Only the string reader's message names the actual type.
  auto batch = make_batch({column("id", i64_array({1}))});
  EXPECT_ERROR(graph::repo::u64_col(*batch, "src"), "missing 'src' column");
  EXPECT_ERROR(graph::repo::u64_col(*batch, "id"), "'id' must be UInt64");
  EXPECT_ERROR(graph::repo::str_col(*batch, "dest"), "missing 'dest' column");
  EXPECT_ERROR(graph::repo::str_col(*batch, "id"), "'id' must be a string column (actual type: int64)");
}

// ---------------------------------------------------------------------------
// Oracle: the parallel path either fails (nullopt) or gives exactly the serial
// result; and the public entry gives exactly the serial result or error.

void expect_same(const Preprocessed& a, const Preprocessed& b) {
  // Must stop here on a mismatch: the std::get calls below assume that b holds the same
  // alternative as a and would throw otherwise.
  ASSERT_EQ(a.identity.index(), b.identity.index());
  EXPECT_EQ(a.pairs, b.pairs);
  if (const auto* dense = std::get_if<DenseIdentity>(&a.identity)) {
    EXPECT_EQ(dense->node_count, std::get<DenseIdentity>(b.identity).node_count);
    EXPECT_EQ(dense->edge_count, std::get<DenseIdentity>(b.identity).edge_count);
  } else if (const auto* u64 = std::get_if<U64Identity>(&a.identity)) {
    const auto& other = std::get<U64Identity>(b.identity);
    EXPECT_EQ(u64->node_ids, other.node_ids);
    EXPECT_EQ(u64->edge_ids, other.edge_ids);
    EXPECT_TRUE(u64->node_index == other.node_index);
  } else {
    const auto& str = std::get<StrIdentity>(a.identity);
    const auto& other = std::get<StrIdentity>(b.identity);
    EXPECT_EQ(str.node_ids, other.node_ids);
    EXPECT_EQ(str.edge_ids, other.edge_ids);
    // With equal sizes, finding every key of a in b with the same node makes the maps equal. A key
    // absent from b makes at() throw.
    ASSERT_EQ(str.node_index.size(), other.node_index.size());
    for (const auto& [key, node] : str.node_index) EXPECT_EQ(other.node_index.at(key), node);
  }
}

// Every value but None spoils one cell in generate, so a graph is expected to be valid exactly
// when its fault is None.
enum class Fault { None, NullNode, DuplicateNode, NullEdgeId, NullSrc, NullDest, DuplicateEdge, MissingSrc, MissingDest };

// Cell values before any Arrow layout is chosen, with nullopt for null. The three edge vectors run
// in parallel, one entry per edge row.
struct Generated {
  std::vector<std::optional<uint64_t>> node_ids, edge_ids, srcs, dests;
};

// A random graph whose node IDs are dense, dense then shuffled from some row,
// or random; edge IDs likewise; with one optional fault planted at a random
// row (and sometimes a second one later, which must not be reported).
Generated generate(std::mt19937_64& rng, size_t nodes, size_t edges, int node_style, int edge_style, Fault fault) {
  Generated g;
  std::vector<uint64_t> ids(nodes);
  for (size_t k = 0; k < nodes; ++k) ids[k] = k;
  // The first half stays equal to its rows: with 8000 nodes, rows 0 to 3999 look dense and the
  // mismatch shows up only after them.
  if (node_style == 1) {
    std::shuffle(ids.begin() + static_cast<long>(nodes / 2), ids.end(), rng);
  } else if (node_style == 2) {
    // Nothing enforces distinct IDs here; a repeat among fewer than 10,000 random 64-bit values is
    // too unlikely to matter.
    for (auto& id : ids) id = rng();
  }
  g.node_ids.assign(ids.begin(), ids.end());
  std::vector<uint64_t> eids(edges);
  for (size_t k = 0; k < edges; ++k) eids[k] = k;
  if (edge_style == 1) {
    std::shuffle(eids.begin() + static_cast<long>(edges / 3), eids.end(), rng);
  } else if (edge_style == 2) {
    // Setting the low bit keeps an ID from being 0, so edge row 0 can't equal its own row number
    // and this style is never dense.
    for (auto& id : eids) id = rng() | 1;
  }
  g.edge_ids.assign(eids.begin(), eids.end());
  for (size_t k = 0; k < edges; ++k) {
    // Endpoints are drawn from the node IDs before any fault is planted, so the graph is valid up
    // to the switch below. This needs at least one node.
    g.srcs.push_back(ids[rng() % nodes]);
    g.dests.push_back(ids[rng() % nodes]);
  }
  const size_t row = rng() % edges;
  // Runs from 1 to nodes - 1, so there is always an earlier row for DuplicateNode to copy. This
  // needs at least two nodes.
  const size_t node_row = 1 + rng() % (nodes - 1);
  switch (fault) {
    case Fault::None: break;
    // Edges that used the overwritten ID now lack their node, so a node fault can bring missing
    // endpoints with it; the same holds for the duplicate below.
    case Fault::NullNode: g.node_ids[node_row] = std::nullopt; break;
    // Copies from a row in 0 to node_row - 1, so the repeat is first met at node_row.
    case Fault::DuplicateNode: g.node_ids[node_row] = g.node_ids[rng() % node_row]; break;
    case Fault::NullEdgeId: g.edge_ids[row] = std::nullopt; break;
    case Fault::NullSrc: g.srcs[row] = std::nullopt; break;
    case Fault::NullDest: g.dests[row] = std::nullopt; break;
    // The step is 1 to edges - 1, taken modulo edges, so a row is never copied onto itself. With 5
    // edges and row 3, the source is one of rows 4, 0, 1 and 2.
    case Fault::DuplicateEdge: g.edge_ids[row] = g.edge_ids[(row + 1 + rng() % (edges - 1)) % edges]; break;
    // Lies far above the dense and shuffled node IDs, which stay below the node count, and a
    // random node ID equal to it is too unlikely to matter.
    case Fault::MissingSrc: g.srcs[row] = 0xdead0000beefULL; break;
    case Fault::MissingDest: g.dests[row] = 0xdead0000beefULL; break;
  }
  return g;
}

std::shared_ptr<::arrow::Array> as_text(const std::vector<std::optional<uint64_t>>& values, StrKind kind) {
  std::vector<std::optional<std::string>> out;
  for (const auto& value : values) {
    // Equal numbers give equal text, so edges still find their nodes. Node 1234 becomes 9 bytes
    // and fits inline in a string view, while a 20-digit random ID gives 25 bytes and does not.
    out.push_back(value ? std::optional<std::string>("node-" + std::to_string(*value)) : std::nullopt);
  }
  return str_array(out, kind);
}

// The values behind one leading extra row that a slice then hides, so the
// columns start at a non-zero array offset.
std::vector<std::optional<uint64_t>> with_hidden_row(std::vector<std::optional<uint64_t>> values) {
  // The extra cell is null, so a pass that ignored the slice offset would see a null in row 0 and
  // fail on a valid graph.
  values.insert(values.begin(), std::nullopt);
  return values;
}

// The serial pass, the parallel pass, the entry point and the entry point on
// sliced columns agree: on a valid table all give the serial result; on an
// invalid one the parallel pass gives no answer and both entry calls fail
// with the serial pass's error.
void expect_agreement(const Result<Preprocessed>& serial, const std::optional<Preprocessed>& parallel,
                      const Result<Preprocessed>& entry, const Result<Preprocessed>& sliced, bool valid) {
  // These are assertions because the code below dereferences the results or reads their errors,
  // which needs the expected outcome. A failure returns from this helper only, not from the
  // calling test.
  ASSERT_EQ(serial.ok(), valid);
  ASSERT_EQ(parallel.has_value(), valid);
  ASSERT_EQ(entry.ok(), valid);
  ASSERT_EQ(sliced.ok(), valid);
  if (valid) {
    expect_same(*serial, *parallel);
    expect_same(*serial, *entry);
    expect_same(*serial, *sliced);
  } else {
    // The parallel pass gives only an empty optional, so there is no text to compare for it; the
    // entry calls must supply the serial message.
    EXPECT_EQ(entry.error().to_string(), serial.error().to_string());
    EXPECT_EQ(sliced.error().to_string(), serial.error().to_string());
  }
}

void check_u64(const Generated& g, bool valid) {
  const auto nodes = make_batch({column("id", u64_array(g.node_ids))});
  const auto edges = make_batch(
      {column("id", u64_array(g.edge_ids)), column("src", u64_array(g.srcs)), column("dest", u64_array(g.dests))});
  // The same values in the same slice rows, so the row numbers in error texts must match too: a
  // null in slice row 5 sits at array position 6 but is reported as row 5.
  const auto sliced_nodes = make_batch({column("id", u64_array(with_hidden_row(g.node_ids)))})->Slice(1);
  const auto sliced_edges = make_batch({column("id", u64_array(with_hidden_row(g.edge_ids))),
                                        column("src", u64_array(with_hidden_row(g.srcs))),
                                        column("dest", u64_array(with_hidden_row(g.dests)))})
                                ->Slice(1);
  expect_agreement(graph::repo::detail::preprocess_u64_serial(u64_columns(nodes, edges)),
                   graph::repo::detail::preprocess_u64_parallel(u64_columns(nodes, edges)),
                   graph::repo::preprocess_u64(*nodes, *edges),
                   graph::repo::preprocess_u64(*sliced_nodes, *sliced_edges), valid);
}

// The same table with string IDs in mixed layouts.
void check_str(const Generated& g, bool valid) {
  // Node IDs, sources and destinations use three different layouts, so an endpoint can match its
  // node only by content.
  const auto nodes = make_batch({column("id", as_text(g.node_ids, StrKind::Utf8View))});
  const auto edges = make_batch({column("id", as_text(g.edge_ids, StrKind::Utf8)),
                                 column("src", as_text(g.srcs, StrKind::LargeUtf8)),
                                 column("dest", as_text(g.dests, StrKind::Utf8View))});
  // Every column takes another layout than in the unsliced table, so the results must not depend
  // on the layout either.
  const auto sliced_nodes = make_batch({column("id", as_text(with_hidden_row(g.node_ids), StrKind::LargeUtf8))})->Slice(1);
  const auto sliced_edges = make_batch({column("id", as_text(with_hidden_row(g.edge_ids), StrKind::Utf8View)),
                                        column("src", as_text(with_hidden_row(g.srcs), StrKind::Utf8)),
                                        column("dest", as_text(with_hidden_row(g.dests), StrKind::LargeUtf8))})
                                ->Slice(1);
  expect_agreement(graph::repo::detail::preprocess_str_serial(str_columns(nodes, edges)),
                   graph::repo::detail::preprocess_str_parallel(str_columns(nodes, edges)),
                   graph::repo::preprocess_str(*nodes, *edges),
                   graph::repo::preprocess_str(*sliced_nodes, *sliced_edges), valid);
}

// The parameter is the size given to the worker pool.
class PreprocessOracle : public ::testing::TestWithParam<size_t> {};

TEST_P(PreprocessOracle, ParallelMatchesSerial) {
  // Has to stay in scope for the whole test so that every graph below runs with this pool size.
  pool::ScopedPool pool(GetParam());
  // The seed is fixed for each pool size, so a failing graph comes back on the next run, while the
  // two sizes see different graphs.
  std::mt19937_64 rng(1234 + GetParam());
  const std::vector<Fault> faults{Fault::None,    Fault::NullNode, Fault::DuplicateNode,
                                  Fault::NullEdgeId, Fault::NullSrc, Fault::NullDest,
                                  Fault::DuplicateEdge, Fault::MissingSrc, Fault::MissingDest};
  // Three node styles, three edge styles and nine fault settings make 81 graphs, each checked as
  // u64 and as string IDs.
  for (int node_style = 0; node_style < 3; ++node_style) {
    for (int edge_style = 0; edge_style < 3; ++edge_style) {
      for (const Fault fault : faults) {
        // The checks fail inside shared helpers, so this trace is what tells which combination was
        // running.
        SCOPED_TRACE(::testing::Message() << "style " << node_style << "/" << edge_style << " fault "
                                          << static_cast<int>(fault));
        // Gives 8000 to 9999 nodes and, below, 40000 to 44999 edges, well above the two of each
        // that generate needs.
        const size_t nodes = 8000 + rng() % 2000;
        const size_t edges = 40000 + rng() % 5000;
        const Generated g = generate(rng, nodes, edges, node_style, edge_style, fault);
        check_u64(g, fault == Fault::None);
        check_str(g, fault == Fault::None);
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Threads, PreprocessOracle, ::testing::Values(1, 4));

}  // namespace
}  // namespace korvane
