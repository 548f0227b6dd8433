/*
 * Drives kernels through the type-erased RunKernel interface, once as a complete run and once as a
 * batch stream, and checks that both give the same paths, statistics and errors. The tests share
 * one small graph with five equal-cost paths, so the expected counts can be worked out by hand.
 * The graph's `use_count` serves as a probe of stream lifetime: it is 2 while an open stream holds
 * the graph and returns to 1 after exhaustion, an error or `close`.
 */
#include "korvane/traversal/registry/boxed_run_with_state_encoder.hpp"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "arrow_tables.hpp"
#include "korvane/pool.hpp"
#include "korvane/traversal/registry/kernel_entry.hpp"
#include "korvane_test.hpp"
#include "native_fixtures.hpp"

namespace korvane::traversal::registry {
namespace {

using graph::repo::OwnedGraphId;
using namespace korvane::test_tables;
using testing::Drained;
using testing::drain;
using testing::shown;
using testing::shown_all;

// Node 1 reaches node 7 over each of the nodes 2..6 (edges 10+i: 1 -> 2+i
// and 20+i: 2+i -> 7, weight 1 each): five paths of cost 2 from node 1 to 7.
std::shared_ptr<graph::Graph> five_paths() {
  // Each row is edge id, source, target; for i = 0 the loops add {10, 1, 2} and {20, 2, 7}.
  std::vector<std::array<uint64_t, 3>> rows;
  for (uint64_t i = 0; i < 5; ++i) rows.push_back({10 + i, 1, 2 + i});
  for (uint64_t i = 0; i < 5; ++i) rows.push_back({20 + i, 2 + i, 7});
  auto built = graph::Graph::from_tables(nodes_u64({1, 2, 3, 4, 5, 6, 7}),
                                         edges_u64(rows, {column("w", u64_array(std::vector<std::optional<uint64_t>>(10, 1)))}));
  EXPECT_TRUE(built.ok()) << built.error().to_string();
  return std::make_shared<graph::Graph>(std::move(built).value());
}

std::unique_ptr<RunKernel> weighted_budget() {
  // The budget of 10 is well above the path cost of 2, so it cuts off nothing and the path counts
  // depend on the graph alone.
  auto built = try_build_kernel("weighted_budget", nlohmann::json{{"weight_col", "w"}, {"budget", 10u}, {"target", 7u}});
  EXPECT_TRUE(built.ok() && built->has_value());
  return std::move(**built);
}

// Serial by default, which keeps the path order fixed so that tests can compare lists directly;
// the parallel test turns the flag on and sorts.
algo::RunOptions options(std::vector<OwnedGraphId> starts) {
  algo::RunOptions run;
  run.start_nodes = std::move(starts);
  run.parallel = false;
  return run;
}

TEST(LegacyRunner, RunEncodesStatesAndCanRunAgain) {
  const std::shared_ptr<graph::Graph> graph = five_paths();
  const std::unique_ptr<RunKernel> runner = weighted_budget();
  algo::RunOptions run = options({OwnedGraphId(uint64_t{1})});
  run.intermediate_states = true;
  auto first = runner->run(*graph, run);
  ASSERT_OK(first);
  ASSERT_EQ(first->paths.size(), 5u);
  // With intermediate states on, a path of two edges carries three of them, one per node with the
  // start included: spent 0, 1, 2. The last equals the final state shown before them.
  EXPECT_EQ(shown(first->paths[0]),
            "1,2,7 | 10,20 | Struct([(\"spent\", U64(2))]) | Struct([(\"spent\", U64(0))]) | "
            "Struct([(\"spent\", U64(1))]) | Struct([(\"spent\", U64(2))])");
  EXPECT_EQ(first->stats.stopped_paths, 5u);
  // The same runner and options are used again; equal paths and statistics show that nothing of
  // the first run carries over.
  auto second = runner->run(*graph, run);
  ASSERT_OK(second);
  EXPECT_EQ(shown_all(second->paths), shown_all(first->paths));
  EXPECT_EQ(second->stats, first->stats);
}

TEST(LegacyRunner, StreamGivesTheRunsPathsInBatchesAndReleasesTheGraph) {
  const std::shared_ptr<graph::Graph> graph = five_paths();
  const std::unique_ptr<RunKernel> runner = weighted_budget();
  auto run = runner->run(*graph, options({OwnedGraphId(uint64_t{1})}));
  ASSERT_OK(run);

  ASSERT_OK_AND_ASSIGN(std::unique_ptr<stream::NativeBatchStream> stream,
                       runner->stream(graph, options({OwnedGraphId(uint64_t{1})})));
  // One reference is the test's own and the other belongs to the open stream, which keeps the
  // graph alive between batches.
  EXPECT_EQ(graph.use_count(), 2);
  const Drained drained = drain(*stream, 2);
  // Five paths in batches of two: the last batch is short, and only the request after it reports
  // the end.
  EXPECT_EQ(drained.lengths, (std::vector<size_t>{2, 2, 1}));
  EXPECT_EQ(drained.paths, shown_all(run->paths));
  EXPECT_EQ(stream->stats(), run->stats);
  EXPECT_EQ(graph.use_count(), 1);  // closed on exhaustion
  // Asking an exhausted stream again is allowed: it answers success with no batch, and the
  // statistics stay as they were.
  auto after = stream->next_batch(2);
  ASSERT_OK(after);
  EXPECT_FALSE(after->has_value());
  EXPECT_EQ(stream->stats(), run->stats);
}

TEST(LegacyRunner, StreamErrorsAndEarlyClose) {
  const std::shared_ptr<graph::Graph> graph = five_paths();
  const std::unique_ptr<RunKernel> runner = weighted_budget();
  algo::RunOptions no_visits = options({OwnedGraphId(uint64_t{1})});
  // This option is checked when the stream is created, so no stream exists and the graph count
  // stays at 1. An unknown start node, below, is reported only by the first batch.
  no_visits.max_visits_per_node = 0;
  EXPECT_ERROR(runner->run(*graph, no_visits), "max_visits_per_node must be at least 1");
  EXPECT_ERROR(runner->stream(graph, no_visits), "max_visits_per_node must be at least 1");
  EXPECT_EQ(graph.use_count(), 1);

  ASSERT_OK_AND_ASSIGN(auto closed, runner->stream(graph, options({OwnedGraphId(uint64_t{1})})));
  closed->close();
  EXPECT_EQ(graph.use_count(), 1);
  // Closed before its first batch, the stream has done no search, so its statistics are still the
  // default ones.
  EXPECT_EQ(closed->stats(), SearchStats{});

  ASSERT_OK_AND_ASSIGN(auto zero, runner->stream(graph, options({OwnedGraphId(uint64_t{1})})));
  EXPECT_ERROR(zero->next_batch(0), "batch_size must be at least 1");
  // The rejected batch size also ended the stream, which has let go of the graph although `zero`
  // is still in scope.
  EXPECT_EQ(graph.use_count(), 1);

  ASSERT_OK_AND_ASSIGN(auto unknown, runner->stream(graph, options({OwnedGraphId(uint64_t{99})})));
  EXPECT_ERROR(unknown->next_batch(1), "unknown start node 99");
  EXPECT_EQ(graph.use_count(), 1);
}

// A kernel whose state is a bare number, which does not encode as an object.
struct BareState {
  using State = uint64_t;
  // Stops on the first edge it sees, so a path whose state needs encoding appears at once.
  Result<kernel::Transition<uint64_t>> transition(const kernel::EdgeCtx<uint64_t>& ctx) const {
    return kernel::Transition<uint64_t>::stop(ctx.state + 1);
  }
};

TEST(LegacyRunner, StatesThatAreNotObjectsFailRunsAndBatches) {
  const std::shared_ptr<graph::Graph> graph = five_paths();
  const std::unique_ptr<RunKernel> runner = boxed_run_with_state_encoder(BareState{});
  EXPECT_ERROR(runner->run(*graph, options({OwnedGraphId(uint64_t{1})})), "kernel state must serialize as an object");
  ASSERT_OK_AND_ASSIGN(auto stream, runner->stream(graph, options({OwnedGraphId(uint64_t{1})})));
  EXPECT_ERROR(stream->next_batch(10), "kernel state must serialize as an object");
  // The batch asked for 10 paths but failed on encoding the first, after a single edge. The
  // statistics of the failed stream can still be read.
  EXPECT_EQ(stream->stats().evaluated_edges, 1u);
  EXPECT_EQ(graph.use_count(), 1);
}

TEST(LegacyRunner, ParallelStreamsGiveTheSerialPaths) {
  const pool::ScopedPool pool(2);
  const std::shared_ptr<graph::Graph> graph = five_paths();
  const std::unique_ptr<RunKernel> runner = weighted_budget();
  // Node 1 gives five paths and node 3 gives one (3 to 7). The repeated start is searched again,
  // so the total is 5 + 1 + 5 = 11.
  const std::vector<OwnedGraphId> starts{uint64_t{1}, uint64_t{3}, uint64_t{1}};
  auto serial = runner->run(*graph, options(starts));
  ASSERT_OK(serial);
  std::vector<std::string> expected = shown_all(serial->paths);
  // Parallel streams promise no order here, so both sides are sorted. Sorting keeps duplicates, so
  // a lost or doubled path still shows.
  std::sort(expected.begin(), expected.end());
  for (const algo::Strategy strategy : {algo::Strategy::Dfs, algo::Strategy::Bfs}) {
    algo::RunOptions run = options(starts);
    run.parallel = true;
    run.strategy = strategy;
    ASSERT_OK_AND_ASSIGN(auto stream, runner->stream(graph, run));
    Drained drained = drain(*stream, 3);
    std::sort(drained.paths.begin(), drained.paths.end());
    EXPECT_EQ(drained.paths, expected);
    EXPECT_EQ(stream->stats().stopped_paths, 11u);
  }
}

}  // namespace
}  // namespace korvane::traversal::registry
