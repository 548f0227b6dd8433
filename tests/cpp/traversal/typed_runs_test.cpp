// Typed native runs and streams over the eager store, the cached store and
// the Parquet-backed store, with the built-in typed kernel.
#include "korvane/traversal/typed/typed_runs.hpp"

#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "arrow_tables.hpp"
#include "korvane/examples/kernels/weighted_budget_typed.hpp"
#include "korvane/traversal/registry/boxed_typed_run.hpp"
#include "korvane_test.hpp"
#include "native_fixtures.hpp"
#include "parquet_files.hpp"

namespace korvane::traversal::typed {
namespace {

using examples::kernels::WeightedBudgetTyped;
using graph::repo::OwnedGraphId;
using namespace korvane::test_tables;
using namespace korvane::test_parquet;
using testing::drain;
using testing::Drained;
using testing::shown;
using testing::shown_all;

// Nodes 0..4 (dense IDs). Edge rows (src -> dest, w):
//   0: 0->1 1   1: 0->2 1   2: 1->3 1   3: 2->3 1   4: 3->4 1   5: 1->4 5
// Toward target 4 within budget 10 from node 0 there are three paths. The
// edges file is written in row groups of 2, 0, 2 and 2 rows (offsets 0, 2,
// 2, 4, 6); the nodes file in groups of 3 and 2 rows.
struct Fixture {
  TempDir dir;
  ParquetPaths paths{dir.path("nodes.parquet"), dir.path("edges.parquet")};
  std::shared_ptr<graph::Graph> graph;

  Fixture() {
    auto nodes = dense_nodes(5);
    auto edges = dense_edges({{0, 1}, {0, 2}, {1, 3}, {2, 3}, {3, 4}, {1, 4}},
                             {column("w", i64_array({1, 1, 1, 1, 1, 5}))});
    write_parquet(paths.nodes, nodes, {3, 2});
    write_parquet(paths.edges, edges, {2, 0, 2, 2});
    auto built = graph::Graph::from_parquet_topology(paths);
    EXPECT_TRUE(built.ok()) << built.error().to_string();
    graph = std::make_shared<graph::Graph>(std::move(built).value());
    auto in_memory = graph::Graph::from_tables(nodes, edges);
    EXPECT_TRUE(in_memory.ok());
    eager = std::make_shared<graph::Graph>(std::move(in_memory).value());
  }

  // The same graph with its payload columns in memory.
  std::shared_ptr<graph::Graph> eager;
};

WeightedBudgetTyped budget_kernel(std::string weight_col = "w", uint64_t budget = 10) {
  return WeightedBudgetTyped{std::move(weight_col), OwnedGraphId(uint64_t{4}), budget};
}

algo::RunOptions options(algo::Strategy strategy = algo::Strategy::Dfs) {
  algo::RunOptions run;
  run.start_nodes = {OwnedGraphId(uint64_t{0})};
  run.strategy = strategy;
  return run;
}

// The six payload counters: materialized nodes and edges, read calls,
// requested rows, selected rows, row groups.
std::vector<uint64_t> lazy_counters(const SearchStats& stats) {
  return {stats.materialized_node_payloads, stats.materialized_edge_payloads, stats.lazy_payload_read_calls,
          stats.lazy_payload_requested_rows, stats.lazy_payload_selected_rows, stats.lazy_payload_row_groups};
}

const std::vector<std::string> kDfsPaths = {
    "0,1,3,4 | 0,2,4 | Struct([(\"spent\", U64(3))])",
    "0,1,4 | 0,5 | Struct([(\"spent\", U64(6))])",
    "0,2,3,4 | 1,3,4 | Struct([(\"spent\", U64(3))])",
};
const std::vector<std::string> kBfsPaths = {kDfsPaths[1], kDfsPaths[0], kDfsPaths[2]};

TEST(TypedRuns, EagerCachedAndLazyRunsFindTheSamePaths) {
  Fixture fixture;
  const TypedPayloadCache cache;
  for (const algo::Strategy strategy : {algo::Strategy::Dfs, algo::Strategy::Bfs}) {
    const std::vector<std::string>& expected = strategy == algo::Strategy::Dfs ? kDfsPaths : kBfsPaths;
    ASSERT_OK_AND_ASSIGN(auto eager, run_typed_eager(*fixture.eager, budget_kernel(), options(strategy)));
    ASSERT_OK_AND_ASSIGN(auto cached, run_typed_eager_cached(*fixture.eager, cache, budget_kernel(), options(strategy)));
    ASSERT_OK_AND_ASSIGN(auto lazy,
                         run_typed_parquet_lazy(*fixture.graph, fixture.paths, budget_kernel(), options(strategy)));
    EXPECT_EQ(shown_all(eager.paths), expected);
    EXPECT_EQ(shown_all(cached.paths), expected);
    EXPECT_EQ(shown_all(lazy.paths), expected);
    EXPECT_EQ(lazy_counters(eager.stats), std::vector<uint64_t>(6, 0));
    EXPECT_EQ(cached.stats, eager.stats);
    SearchStats engine_only = lazy.stats;
    for (uint64_t SearchStats::*counter :
         {&SearchStats::materialized_node_payloads, &SearchStats::materialized_edge_payloads,
          &SearchStats::lazy_payload_read_calls, &SearchStats::lazy_payload_requested_rows,
          &SearchStats::lazy_payload_selected_rows, &SearchStats::lazy_payload_row_groups}) {
      engine_only.*counter = 0;
    }
    EXPECT_EQ(engine_only, eager.stats);
  }
}

// Depth-first, each new entry announces its node alone: the edges of node 0
// (rows 0,1: group 0), of node 1 (rows 2,5: groups 2 and 3), of node 3 (row
// 4: group 3), then, after two paths, of node 2 (row 3: group 2); node 3's
// edge is already loaded the second time. Breadth-first announces whole
// levels: node 0 (rows 0,1), nodes 1 and 2 (rows 2,3,5: groups 2 and 3),
// nodes 3 and 3 (row 4). Node records are materialised for the nodes of the
// emitted paths (no node columns: the nodes file is never read).
TEST(TypedRuns, LazyRunsCountWhatTheyRead) {
  Fixture fixture;
  ASSERT_OK_AND_ASSIGN(auto dfs, run_typed_parquet_lazy(*fixture.graph, fixture.paths, budget_kernel(), options()));
  EXPECT_EQ(lazy_counters(dfs.stats), (std::vector<uint64_t>{5, 6, 4, 6, 10, 5}));
  ASSERT_OK_AND_ASSIGN(auto bfs, run_typed_parquet_lazy(*fixture.graph, fixture.paths, budget_kernel(),
                                                        options(algo::Strategy::Bfs)));
  EXPECT_EQ(lazy_counters(bfs.stats), (std::vector<uint64_t>{5, 6, 3, 6, 8, 4}));
  // A new run reads again.
  ASSERT_OK_AND_ASSIGN(auto again, run_typed_parquet_lazy(*fixture.graph, fixture.paths, budget_kernel(), options()));
  EXPECT_EQ(again.stats, dfs.stats);
}

TEST(TypedRuns, LazyStreamsCountBatchByBatch) {
  Fixture fixture;
  ASSERT_OK_AND_ASSIGN(auto dfs, stream_typed_parquet_lazy(fixture.graph, fixture.paths, budget_kernel(), options()));
  const Drained drained = drain(*dfs, 1);
  EXPECT_EQ(drained.paths, kDfsPaths);
  ASSERT_EQ(drained.stats.size(), 3u);
  EXPECT_EQ(lazy_counters(drained.stats[0]), (std::vector<uint64_t>{4, 5, 3, 5, 8, 4}));
  EXPECT_EQ(lazy_counters(drained.stats[1]), (std::vector<uint64_t>{4, 5, 3, 5, 8, 4}));
  EXPECT_EQ(lazy_counters(drained.stats[2]), (std::vector<uint64_t>{5, 6, 4, 6, 10, 5}));
  EXPECT_EQ(lazy_counters(dfs->stats()), (std::vector<uint64_t>{5, 6, 4, 6, 10, 5}));

  ASSERT_OK_AND_ASSIGN(auto bfs, stream_typed_parquet_lazy(fixture.graph, fixture.paths, budget_kernel(),
                                                           options(algo::Strategy::Bfs)));
  const Drained levels = drain(*bfs, 2);
  EXPECT_EQ(levels.paths, kBfsPaths);
  EXPECT_EQ(levels.lengths, (std::vector<size_t>{2, 1}));
  ASSERT_EQ(levels.stats.size(), 2u);
  EXPECT_EQ(lazy_counters(levels.stats[0]), (std::vector<uint64_t>{4, 6, 3, 6, 8, 4}));
  EXPECT_EQ(lazy_counters(levels.stats[1]), (std::vector<uint64_t>{5, 6, 3, 6, 8, 4}));
  EXPECT_EQ(fixture.graph.use_count(), 1);  // both streams closed on exhaustion
}

TEST(TypedRuns, StreamsBuildOnTheirFirstBatchOnly) {
  Fixture fixture;
  const ParquetPaths missing{fixture.dir.path("missing.parquet"), fixture.dir.path("missing.parquet")};
  const std::string failed_open = "failed to open " + missing.nodes + ": No such file or directory";
  // Closed before its first batch: no file is opened, nothing is counted.
  ASSERT_OK_AND_ASSIGN(auto unopened, stream_typed_parquet_lazy(fixture.graph, missing, budget_kernel(), options()));
  EXPECT_EQ(fixture.graph.use_count(), 2);
  unopened->close();
  EXPECT_EQ(unopened->stats(), SearchStats{});
  EXPECT_EQ(fixture.graph.use_count(), 1);
  // The same stream read fails on its first batch, and closes.
  ASSERT_OK_AND_ASSIGN(auto failing, stream_typed_parquet_lazy(fixture.graph, missing, budget_kernel(), options()));
  EXPECT_ERROR(failing->next_batch(1), failed_open);
  ASSERT_OK_AND_ASSIGN(auto after, failing->next_batch(1));
  EXPECT_FALSE(after.has_value());
  EXPECT_EQ(fixture.graph.use_count(), 1);

  // The cached stream takes its slot at creation and decodes on the first
  // batch; a missing column is that batch's error and stores nothing.
  const TypedPayloadCache cache;
  ASSERT_OK_AND_ASSIGN(auto no_column, stream_typed_eager_cached(fixture.eager, cache, budget_kernel("x"), options()));
  EXPECT_EQ(cache.size(), 1u);
  EXPECT_ERROR(no_column->next_batch(1),
               "missing payload column \"x\": Field named 'x' not found or not unique in the schema.");
  ASSERT_OK_AND_ASSIGN(auto slot, payload_slot(cache, budget_kernel("x")));
  EXPECT_EQ(slot->get(), nullptr);

  ASSERT_OK_AND_ASSIGN(auto zero, stream_typed_eager_cached(fixture.eager, cache, budget_kernel(), options()));
  EXPECT_ERROR(zero->next_batch(0), "batch_size must be at least 1");
  ASSERT_OK_AND_ASSIGN(auto cached_slot, payload_slot(cache, budget_kernel()));
  EXPECT_EQ(cached_slot->get(), nullptr);  // nothing was built

  algo::RunOptions no_visits = options();
  no_visits.max_visits_per_node = 0;
  EXPECT_ERROR(stream_typed_eager_cached(fixture.eager, cache, budget_kernel(), no_visits),
               "max_visits_per_node must be at least 1");
  EXPECT_ERROR(stream_typed_parquet_lazy(fixture.graph, fixture.paths, budget_kernel(), no_visits),
               "max_visits_per_node must be at least 1");
  EXPECT_EQ(fixture.eager.use_count(), 1);
}

TEST(TypedRuns, SearchErrorsEndRunsAndStreams) {
  Fixture fixture;
  algo::RunOptions unknown = options();
  unknown.start_nodes.push_back(OwnedGraphId(uint64_t{9}));
  const TypedPayloadCache cache;
  EXPECT_ERROR(run_typed_eager(*fixture.eager, budget_kernel(), unknown), "unknown start node 9");
  EXPECT_ERROR(run_typed_parquet_lazy(*fixture.graph, fixture.paths, budget_kernel("x"), options()),
               "missing parquet column \"x\": Field named 'x' not found or not unique in the schema.");
  const ParquetPaths swapped{fixture.paths.edges, fixture.paths.nodes};
  EXPECT_ERROR(run_typed_parquet_lazy(*fixture.graph, swapped, budget_kernel(), options()),
               "parquet file " + swapped.nodes + " has 6 rows but the graph has 5 nodes");

  // Earlier batches stay delivered; the batch that meets the error reports
  // it and the stream keeps the statistics up to it.
  ASSERT_OK_AND_ASSIGN(auto stream, stream_typed_eager_cached(fixture.eager, cache, budget_kernel(), unknown));
  ASSERT_OK_AND_ASSIGN(auto first, stream->next_batch(1));
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(shown_all(first->paths), std::vector<std::string>{kDfsPaths[0]});
  ASSERT_OK(stream->next_batch(1));
  ASSERT_OK(stream->next_batch(1));
  EXPECT_ERROR(stream->next_batch(1), "unknown start node 9");
  EXPECT_EQ(stream->stats().stopped_paths, 3u);
  EXPECT_EQ(fixture.eager.use_count(), 1);
}

TEST(TypedRuns, ParallelOptionAndIntermediateStates) {
  Fixture fixture;
  algo::RunOptions run = options();
  run.parallel = true;
  run.intermediate_states = true;
  run.start_nodes = {OwnedGraphId(uint64_t{0}), OwnedGraphId(uint64_t{2}), OwnedGraphId(uint64_t{0})};
  ASSERT_OK_AND_ASSIGN(auto parallel, run_typed_eager(*fixture.eager, budget_kernel(), run));
  run.parallel = false;
  ASSERT_OK_AND_ASSIGN(auto serial, run_typed_eager(*fixture.eager, budget_kernel(), run));
  EXPECT_EQ(shown_all(parallel.paths), shown_all(serial.paths));
  EXPECT_EQ(parallel.stats, serial.stats);
  ASSERT_EQ(serial.paths.size(), 7u);
  EXPECT_EQ(shown(serial.paths[1]),
            "0,1,4 | 0,5 | Struct([(\"spent\", U64(6))]) | Struct([(\"spent\", U64(0))]) | "
            "Struct([(\"spent\", U64(1))]) | Struct([(\"spent\", U64(6))])");
  for (const OwnedGraphPath& path : serial.paths) {
    EXPECT_EQ(path.nodes.size(), path.edges.size() + 1);
    EXPECT_GE(path.edges.size(), 1u);
    ASSERT_TRUE(path.intermediate_states.has_value());
    EXPECT_EQ(path.intermediate_states->size(), path.nodes.size());
    EXPECT_EQ(dsl::Value::structure(path.intermediate_states->back()).debug(),
              dsl::Value::structure(path.state).debug());
  }
}

// The typed runner forwards every operation with a copy of its kernel; the
// stream's batches may run on another thread than the one that created it
// (the stream reads its cache slot and the graph there).
TEST(TypedRuns, RunnerOperationsAndAStreamReadOnAnotherThread) {
  Fixture fixture;
  const auto runner = registry::boxed_typed_run(budget_kernel());
  const TypedPayloadCache cache;
  ASSERT_OK_AND_ASSIGN(auto eager, runner->run_eager(*fixture.eager, options()));
  EXPECT_EQ(shown_all(eager.paths), kDfsPaths);
  ASSERT_OK_AND_ASSIGN(auto lazy, runner->run_parquet_lazy(*fixture.graph, fixture.paths, options()));
  EXPECT_EQ(shown_all(lazy.paths), kDfsPaths);

  ASSERT_OK_AND_ASSIGN(auto stream, runner->stream_eager_cached(fixture.eager, cache, options()));
  ASSERT_OK_AND_ASSIGN(auto file_stream, runner->stream_parquet_lazy(fixture.graph, fixture.paths, options()));
  Drained drained;
  Drained file_drained;
  std::thread reader([&] {
    drained = drain(*stream, 2);
    file_drained = drain(*file_stream, 2);
  });
  ASSERT_OK_AND_ASSIGN(auto cached, runner->run_eager_cached(*fixture.eager, cache, options()));
  reader.join();
  EXPECT_EQ(shown_all(cached.paths), kDfsPaths);
  EXPECT_EQ(drained.paths, kDfsPaths);
  EXPECT_EQ(drained.lengths, (std::vector<size_t>{2, 1}));
  EXPECT_EQ(file_drained.paths, kDfsPaths);
  EXPECT_EQ(cache.size(), 1u);
}

}  // namespace
}  // namespace korvane::traversal::typed
