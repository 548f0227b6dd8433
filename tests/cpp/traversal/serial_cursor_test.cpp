/*
 * Runs the serial search cursor against small graphs with known answers and compares paths, their
 * order and the full set of counters. Most tests build options, create a cursor and call
 * next_batch() until it answers an empty optional; tests about the work budget call advance()
 * instead, which runs a single slice and may return no paths before the search is over. The
 * adapter records degree requests, prefetches and arena sizes, so the tests can also fix what the
 * cursor asks for and when. A final oracle test compares the cursor with the reference searches on
 * random graphs, and the driver test covers the functions that collect a whole search.
 */
#include "korvane/traversal/engine/cursor.hpp"

#include <string>
#include <vector>

#include "engine_fixture.hpp"
#include "korvane/traversal/engine/drivers.hpp"
#include "korvane_test.hpp"
#include "reference_search.hpp"

namespace korvane::traversal::engine::cursor {
namespace {

using algo::Strategy;
using graph::repo::OwnedGraphId;
using testing::make_adapter;
using testing::node_lists;
using testing::options;
using testing::TestGraph;
using Serial = Cursor<uint64_t, NoPayload>;
using Paths = std::vector<std::vector<uint64_t>>;

// 0 -> 1, 0 -> 2, 1 -> 3, 2 -> 3, 3 -> 4, 1 -> 0 (back to the start), 3 -> 3 (self-loop).
TestGraph small_graph() { return TestGraph(5, {{0, 1}, {0, 2}, {1, 3}, {2, 3}, {3, 4}, {1, 0}, {3, 3}}); }

// The non-fatal check is used because gtest's ASSERT macros need a function returning void.
// Callers must pass options that create() accepts, since the value is taken right after.
Serial make_cursor(algo::RunOptions run) {
  auto cursor = Serial::create(std::move(run));
  EXPECT_TRUE(cursor.ok());
  return std::move(cursor).value();
}

// Every batch of the cursor until exhausted (fails the test on an error).
template <class A>
std::vector<std::vector<GraphPath<uint64_t>>> all_batches(Serial& cursor, const A& adapter, uint64_t batch_size) {
  std::vector<std::vector<GraphPath<uint64_t>>> batches;
  while (true) {
    auto batch = cursor.next_batch(adapter, batch_size);
    // The streamed message is evaluated only when the check fails, so error() is not called on a
    // good result.
    EXPECT_TRUE(batch.ok()) << batch.error().to_string();
    // An error and normal exhaustion both end the loop with the batches gathered so far; the check
    // above is what tells them apart.
    if (!batch.ok() || !batch->has_value()) return batches;
    batches.push_back(std::move(**batch));
  }
}

// Flattens the batches into node lists in delivery order, so a test can compare the order of paths
// without caring where batches end.
template <class A>
Paths all_paths(Serial& cursor, const A& adapter, uint64_t batch_size = 1024) {
  Paths paths;
  for (const auto& batch : all_batches(cursor, adapter, batch_size)) {
    for (const auto& path : batch) paths.push_back(testing::node_list(path));
  }
  return paths;
}

TEST(SerialCursor, ZeroVisitCapIsRefusedAtCreation) {
  algo::RunOptions run = options({0});
  run.max_visits_per_node = 0;
  EXPECT_ERROR(Serial::create(std::move(run)), "max_visits_per_node must be at least 1");
}

TEST(SerialCursor, SmallGraphPathsAndAllCountersInBothOrders) {
  const TestGraph graph = small_graph();
  auto adapter = make_adapter(graph, testing::stop_at(4));
  SearchStats expected;
  expected.start_nodes = 1;
  // One root plus one entry for each of the six accepted edges: 0-1, 1-3, 3-4, 0-2, 2-3 and 3-4
  // again. Stopped paths count as entries too. Edges into 3 and 4 are evaluated once per path that
  // reaches them, because visits are counted per path and not for the whole search.
  expected.path_entries = 7;
  expected.evaluated_edges = 6;
  expected.accepted_edges = 6;
  expected.skipped_revisits = 3;  // 1 -> 0 once, 3 -> 3 twice
  expected.stopped_paths = 2;
  expected.max_depth = 3;
  for (Strategy strategy : {Strategy::Dfs, Strategy::Bfs}) {
    Serial cursor = make_cursor(options({0}, strategy));
    // Both orders give the same list because the two paths are equally long and 0 -> 1 comes
    // before 0 -> 2.
    EXPECT_EQ(all_paths(cursor, adapter), (Paths{{0, 1, 3, 4}, {0, 2, 3, 4}}));
    EXPECT_EQ(cursor.stats(), expected) << "strategy " << static_cast<int>(strategy);
  }
}

TEST(SerialCursor, DepthFirstAndBreadthFirstOrders) {
  // 0 -> 1 -> 3, 0 -> 2, 1 -> 4; every edge stops after two edges or at a leaf.
  const TestGraph graph(5, {{0, 1}, {0, 2}, {1, 3}, {1, 4}, {2, 4}});
  auto kernel = [&](uint64_t state, uint32_t, uint32_t to, uint32_t) -> Result<Transition<uint64_t>> {
    // Equal neighbouring offsets mean that `to` has no out-edges, which holds for nodes 3 and 4.
    const bool leaf = graph.offsets[to] == graph.offsets[to + 1];
    // The state counts the edges of the path so far, so state + 1 is the length including this
    // edge. Edge 1 -> 3 stops at length 1 from start 1, and at length 2 from start 0.
    if (leaf || state + 1 == 2) return Transition<uint64_t>::stop(state + 1);
    return Transition<uint64_t>::next(state + 1);
  };
  auto adapter = make_adapter(graph, kernel);
  Serial dfs = make_cursor(options({0, 1}, Strategy::Dfs));
  EXPECT_EQ(all_paths(dfs, adapter), (Paths{{0, 1, 3}, {0, 1, 4}, {0, 2, 4}, {1, 3}, {1, 4}}));
  Serial bfs = make_cursor(options({0, 1}, Strategy::Bfs));
  // Level by level: the one-edge paths of both starts before any two-edge path.
  EXPECT_EQ(all_paths(bfs, adapter), (Paths{{1, 3}, {1, 4}, {0, 1, 3}, {0, 1, 4}, {0, 2, 4}}));
}

TEST(SerialCursor, NoStartNodesOrZeroMaxPathsAnswerNoneAtOnce) {
  const TestGraph graph = small_graph();
  auto adapter = make_adapter(graph, testing::stop_always());
  for (Strategy strategy : {Strategy::Dfs, Strategy::Bfs}) {
    Serial empty = make_cursor(options({}, strategy));
    auto none = empty.next_batch(adapter, 10);
    ASSERT_OK(none);
    EXPECT_FALSE(none->has_value());
    EXPECT_EQ(empty.stats(), SearchStats{});

    // Breadth-first resolves its start nodes up front, so the zero path limit has to be tested
    // before that step; otherwise node 7 would turn this into an error.
    algo::RunOptions run = options({0, 7}, strategy);  // 7 is unknown: never resolved
    run.max_paths = 0;
    Serial zero = make_cursor(std::move(run));
    auto also_none = zero.next_batch(adapter, 10);
    ASSERT_OK(also_none);
    EXPECT_FALSE(also_none->has_value());
    EXPECT_EQ(zero.stats().start_nodes, 0u);
  }
}

TEST(SerialCursor, MaxDepthZeroMakesRootsButExaminesNoEdge) {
  const TestGraph graph = small_graph();
  for (Strategy strategy : {Strategy::Dfs, Strategy::Bfs}) {
    // A fresh adapter for each strategy, because the recorded requests accumulate and must be
    // empty at the end.
    auto adapter = make_adapter(graph, testing::stop_always());
    algo::RunOptions run = options({0, 1, 0}, strategy);
    run.max_depth = 0;
    Serial cursor = make_cursor(std::move(run));
    EXPECT_EQ(all_paths(cursor, adapter), Paths{});
    SearchStats expected;
    // The repeated start 0 counts twice, both as a start and as a path entry.
    expected.start_nodes = 3;
    expected.path_entries = 3;
    EXPECT_EQ(cursor.stats(), expected);
    EXPECT_TRUE(adapter.degree_requests.empty());
    EXPECT_TRUE(adapter.prefetches.empty());
  }
}

TEST(SerialCursor, DepthLimitAsksNoDegreeForEntriesAtTheLimit) {
  // Chain 0 -> 1 -> 2 -> 3, continuing everywhere, max_depth 2.
  const TestGraph graph(4, {{0, 1}, {1, 2}, {2, 3}});
  auto adapter = make_adapter(graph, testing::continue_always());
  algo::RunOptions run = options({0});
  // Nodes 0, 1 and 2 are entries at depths 0, 1 and 2. The last sits at the limit, so its degree
  // is never asked and edge 2 -> 3 is never evaluated, yet accepting 1 -> 2 has already raised
  // max_depth to 2.
  run.max_depth = 2;
  Serial cursor = make_cursor(std::move(run));
  EXPECT_EQ(all_paths(cursor, adapter), Paths{});
  EXPECT_EQ(adapter.degree_requests, (std::vector<uint32_t>{0, 1}));
  // Depth-first: every new entry below the limit is announced alone before its degree is asked.
  EXPECT_EQ(adapter.prefetches, (std::vector<std::vector<uint32_t>>{{0}, {1}}));
  EXPECT_EQ(cursor.stats().evaluated_edges, 2u);
  EXPECT_EQ(cursor.stats().max_depth, 2u);
}

TEST(SerialCursor, DepthFirstStartGivenTwiceIsSearchedTwice) {
  const TestGraph graph = small_graph();
  auto adapter = make_adapter(graph, testing::stop_at(4));
  Serial cursor = make_cursor(options({0, 0}));
  // The second round can only repeat the first if the visit counts were taken back while
  // backtracking. With a cap of 1, a count left over on node 1 would turn 0 -> 1 into a skipped
  // revisit.
  EXPECT_EQ(all_paths(cursor, adapter), (Paths{{0, 1, 3, 4}, {0, 2, 3, 4}, {0, 1, 3, 4}, {0, 2, 3, 4}}));
  EXPECT_EQ(cursor.stats().start_nodes, 2u);
}

TEST(SerialCursor, VisitCapTwoAllowsOneRevisitPerNode) {
  // 0 <-> 1 and a self-loop on 1: with cap 2 each node may occur twice.
  const TestGraph graph(2, {{0, 1}, {1, 0}, {1, 1}});
  auto adapter = make_adapter(graph, testing::stop_after(3));
  for (Strategy strategy : {Strategy::Dfs, Strategy::Bfs}) {
    algo::RunOptions run = options({0}, strategy);
    // From [0, 1] the search makes [0, 1, 0] and [0, 1, 1]. The first goes on to 1 and stops at
    // three edges; the second may still enter 0, which occurs once, and stops there.
    run.max_visits_per_node = 2;
    Serial cursor = make_cursor(std::move(run));
    EXPECT_EQ(all_paths(cursor, adapter), (Paths{{0, 1, 0, 1}, {0, 1, 1, 0}}));
    // Stopped paths are never extended; the one skip is the self-loop on
    // [0, 1, 1], where node 1 already occurs twice.
    EXPECT_EQ(cursor.stats().skipped_revisits, 1u);
  }
}

TEST(SerialCursor, UnknownStartNodeIsReportedWhenReachedDepthFirst) {
  const TestGraph graph = small_graph();
  auto adapter = make_adapter(graph, testing::stop_at(4));
  // Batch size 1: the paths of the first two starts come one by one, then the error.
  Serial one = make_cursor(options({0, 2, 99}));
  std::vector<std::vector<uint64_t>> delivered;
  // Declared outside the loop because the error that ends the loop is checked after it; it starts
  // as a good, empty result.
  Result<std::optional<std::vector<GraphPath<uint64_t>>>> batch = std::optional<std::vector<GraphPath<uint64_t>>>();
  while (true) {
    batch = one.next_batch(adapter, 1);
    if (!batch.ok()) break;
    // Also keeps the loop finite: a cursor that ended without the expected error would answer an
    // empty optional here on each further request.
    ASSERT_TRUE(batch->has_value());
    ASSERT_EQ((*batch)->size(), 1u);
    delivered.push_back(testing::node_list((**batch)[0]));
  }
  EXPECT_EQ(delivered, (Paths{{0, 1, 3, 4}, {0, 2, 3, 4}, {2, 3, 4}}));
  EXPECT_ERROR(batch, "unknown start node 99");
  EXPECT_TRUE(one.finished());
  EXPECT_FALSE(one.has_payloads());  // closed
  // The error is reported once. Later requests behave like those on an exhausted cursor.
  auto after = one.next_batch(adapter, 1);
  ASSERT_OK(after);
  EXPECT_FALSE(after->has_value());

  // Batch size 1024: the same slice reaches the third start; its paths are released with the error.
  Serial big = make_cursor(options({0, 2, 99}));
  EXPECT_ERROR(big.next_batch(adapter, 1024), "unknown start node 99");
  // The unknown start is not counted, so two of the three remain in the statistics, which can
  // still be read after the failure.
  EXPECT_EQ(big.stats().start_nodes, 2u);
}

TEST(SerialCursor, UnknownStartNodeIsReportedAtInitialisationBreadthFirst) {
  const TestGraph graph = small_graph();
  auto adapter = make_adapter(graph, testing::stop_at(4));
  Serial cursor = make_cursor(testing::options_ids({OwnedGraphId(uint64_t{0}), OwnedGraphId("x"), OwnedGraphId(uint64_t{2})}, Strategy::Bfs));
  EXPECT_ERROR(cursor.next_batch(adapter, 1), "unknown start node \"x\"");
  // Start 0 is valid and comes first, yet no counter moves: the starts are resolved together
  // before any root is made. Depth-first differs, as it delivers the paths of earlier starts
  // before the error.
  EXPECT_EQ(cursor.stats(), SearchStats{});
  EXPECT_EQ(cursor.stats().evaluated_edges, 0u);
}

TEST(SerialCursor, BatchSizeOneGivesOnePathPerBatch) {
  const TestGraph graph = testing::random_graph(30, 90, 7);
  auto adapter = make_adapter(graph, testing::hashed_kernel(3));
  for (Strategy strategy : {Strategy::Dfs, Strategy::Bfs}) {
    Serial ones = make_cursor(options({0, 1, 2}, strategy));
    Serial whole = make_cursor(options({0, 1, 2}, strategy));
    auto batches = all_batches(ones, adapter, 1);
    // This also rules out an empty batch at the end, so the number of batches equals the number of
    // paths.
    for (const auto& batch : batches) EXPECT_EQ(batch.size(), 1u);
    EXPECT_EQ(batches.size(), all_paths(whole, adapter).size());
    EXPECT_GT(batches.size(), 3u);
  }
}

TEST(SerialCursor, MaxPathsThreeEndsTheSearchWithTheBatchThatHoldsTheThird) {
  const TestGraph graph(11, {{0, 1}, {0, 2}, {0, 3}, {0, 4}, {0, 5}, {0, 6}, {0, 7}, {0, 8}, {0, 9}, {0, 10}});
  auto adapter = make_adapter(graph, testing::stop_always());
  for (Strategy strategy : {Strategy::Dfs, Strategy::Bfs}) {
    algo::RunOptions run = options({0}, strategy);
    // The limit equals the batch size, so the third path fills the batch and ends the search at
    // the same moment. Evaluating 3 of the 10 edges shows that nothing is examined past the limit.
    run.max_paths = 3;
    Serial cursor = make_cursor(std::move(run));
    auto first = cursor.next_batch(adapter, 3);
    ASSERT_OK(first);
    ASSERT_TRUE(first->has_value());
    EXPECT_EQ(node_lists(**first), (Paths{{0, 1}, {0, 2}, {0, 3}}));
    auto second = cursor.next_batch(adapter, 3);
    ASSERT_OK(second);
    EXPECT_FALSE(second->has_value());
    EXPECT_EQ(cursor.stats().stopped_paths, 3u);
    EXPECT_EQ(cursor.stats().evaluated_edges, 3u);
  }
}

TEST(SerialCursor, StoppingOnTheFirstEdgeKeepsOnlyRootAndChildInTheArena) {
  const TestGraph graph = testing::random_graph(20, 60, 11);
  auto adapter = make_adapter(graph, testing::stop_always());
  Serial cursor = make_cursor(options({0, 1, 2, 3}));
  const Paths paths = all_paths(cursor, adapter);
  EXPECT_FALSE(paths.empty());
  for (const auto& path : paths) EXPECT_EQ(path.size(), 2u);
  // Entries of finished paths are removed before the next one is built, so the arena holds the
  // root and one child at each materialize call, however many paths came before.
  for (size_t size : adapter.arena_sizes_at_materialize) EXPECT_EQ(size, 2u);
}

TEST(SerialCursor, IntermediateStatesFlagReachesMaterialize) {
  const TestGraph graph(3, {{0, 1}, {1, 2}});
  // The third argument is the initial state. Starting at 100 makes the three recorded states 100,
  // 101 and 102, which shows that the list includes the root's state and the final one.
  auto adapter = make_adapter(graph, testing::stop_at(2), 100);
  algo::RunOptions run = options({0});
  run.intermediate_states = true;
  Serial cursor = make_cursor(std::move(run));
  auto batch = cursor.next_batch(adapter, 10);
  ASSERT_OK(batch);
  ASSERT_TRUE(batch->has_value());
  const GraphPath<uint64_t>& path = (**batch)[0];
  EXPECT_EQ(path.state, 102u);
  ASSERT_TRUE(path.intermediate_states.has_value());
  EXPECT_EQ(*path.intermediate_states, (std::vector<uint64_t>{100, 101, 102}));
}

TEST(SerialCursor, KernelDegreeAndMaterializeErrorsCloseTheCursor) {
  const TestGraph graph = small_graph();
  for (Strategy strategy : {Strategy::Dfs, Strategy::Bfs}) {
    auto failing = make_adapter(graph, [](uint64_t s, uint32_t, uint32_t to, uint32_t edge) -> Result<Transition<uint64_t>> {
      // Edge numbers follow the order of the pairs in small_graph(), counted from 0, so edge 3 is
      // 2 -> 3. Both strategies accept other edges before they reach it, so the counters are above
      // zero when the kernel fails.
      if (edge == 3) return Error("kernel failed on edge " + std::to_string(edge));
      return Transition<uint64_t>::next(s + 1);
    });
    Serial cursor = make_cursor(options({0}, strategy));
    EXPECT_ERROR(cursor.next_batch(failing, 10), "kernel failed on edge 3");
    EXPECT_TRUE(cursor.finished());
    EXPECT_TRUE(cursor.entries().empty());
    EXPECT_GE(cursor.stats().evaluated_edges, 1u);

    auto degree = make_adapter(graph, testing::stop_at(4));
    // Node 3 is reached through an accepted edge, so this failure comes while the search is under
    // way and not at the root.
    degree.fail_degree_of = 3;
    Serial second = make_cursor(options({0}, strategy));
    EXPECT_ERROR(second.next_batch(degree, 10), "degree of 3");

    auto materialize = make_adapter(graph, testing::stop_at(4));
    materialize.fail_materialize = true;
    Serial third = make_cursor(options({0}, strategy));
    EXPECT_ERROR(third.next_batch(materialize, 10), "materialize failed");
    // A path counts as stopped only once it has been materialized, so the failing one leaves this
    // counter at zero although its edge was accepted.
    EXPECT_EQ(third.stats().stopped_paths, 0u);
    // The counters of the failed accept stay: 0-1-3-4 depth-first; 0-1, 0-2, 1-3, 2-3, 3-4 breadth-first.
    EXPECT_EQ(third.stats().accepted_edges, strategy == Strategy::Dfs ? 3u : 5u);
  }
}

TEST(SerialCursor, BatchSizeZeroClosesTheCursorFirst) {
  const TestGraph graph = small_graph();
  auto adapter = make_adapter(graph, testing::stop_at(4));
  Serial cursor = make_cursor(options({0}));
  EXPECT_ERROR(cursor.next_batch(adapter, 0), "batch_size must be at least 1");
  EXPECT_TRUE(cursor.finished());
  // The bad size has ended the search for good: a valid size afterwards gets the empty answer, not
  // a fresh start.
  auto after = cursor.next_batch(adapter, 5);
  ASSERT_OK(after);
  EXPECT_FALSE(after->has_value());
}

TEST(SerialCursor, DepthFirstSliceSpendsAtMostTheWorkBudget) {
  // Node 0 with 20000 out-edges, all rejected.
  std::vector<std::pair<uint32_t, uint32_t>> pairs;
  // The targets cycle through nodes 1 to 50, giving 400 parallel edges to each. Rejected edges
  // never join the path, so none of them is skipped as a revisit and each one costs an evaluation.
  for (uint32_t i = 0; i < 20000; ++i) pairs.emplace_back(0, 1 + i % 50);
  const TestGraph graph(51, pairs);
  auto adapter = make_adapter(graph, testing::reject_always());
  Serial cursor = make_cursor(options({0}));
  std::vector<uint64_t> evaluated;
  // The loop tests finished() and not the slice, because a slice that used up its budget on
  // rejected edges returns no paths although work remains.
  while (!cursor.finished()) {
    auto slice = cursor.advance(adapter, 10);
    ASSERT_OK(slice);
    EXPECT_TRUE(slice->empty());
    evaluated.push_back(cursor.stats().evaluated_edges);
  }
  // 8192 edges, 8192 edges, then 3616 edges plus the pop of the root.
  EXPECT_EQ(evaluated, (std::vector<uint64_t>{8192, 16384, 20000}));
}

TEST(SerialCursor, BreadthFirstFrontEntryWithManyEdgesSpansThreeSlices) {
  std::vector<std::pair<uint32_t, uint32_t>> pairs;
  for (uint32_t i = 0; i < 20000; ++i) pairs.emplace_back(0, 1 + i % 50);
  const TestGraph graph(51, pairs);
  auto adapter = make_adapter(graph, testing::reject_always());
  Serial cursor = make_cursor(options({0}, Strategy::Bfs));
  std::vector<uint64_t> evaluated;
  std::vector<uint64_t> positions;
  while (!cursor.finished()) {
    auto slice = cursor.advance(adapter, 10);
    ASSERT_OK(slice);
    evaluated.push_back(cursor.stats().evaluated_edges);
    // The edge cursor is the position within the front entry where the next slice resumes. It goes
    // back to 0 once the entry is done and leaves the queue, as after the third slice.
    positions.push_back(cursor.edge_cursor());
  }
  EXPECT_EQ(evaluated, (std::vector<uint64_t>{8192, 16384, 20000}));
  EXPECT_EQ(positions, (std::vector<uint64_t>{8192, 16384, 0}));
  EXPECT_TRUE(cursor.queue().empty());
  // The front's degree is asked once however many slices its edges span.
  EXPECT_EQ(adapter.degree_requests, (std::vector<uint32_t>{0}));
}

TEST(SerialCursor, BreadthFirstPrefetchGroupsOf8192And1808) {
  // 0 -> 1..10000 -> 10001; everything continues; max_depth 2.
  std::vector<std::pair<uint32_t, uint32_t>> pairs;
  for (uint32_t i = 1; i <= 10000; ++i) pairs.emplace_back(0, i);
  // Each of the 10000 middle nodes leads to node 10001, so the level at depth 2 has 10000 separate
  // entries on the same node.
  for (uint32_t i = 1; i <= 10000; ++i) pairs.emplace_back(i, 10001);
  const TestGraph graph(10002, pairs);
  auto adapter = make_adapter(graph, testing::continue_always());
  algo::RunOptions run = options({0}, Strategy::Bfs);
  run.max_depth = 2;
  Serial cursor = make_cursor(std::move(run));
  EXPECT_EQ(all_paths(cursor, adapter), Paths{});
  // The root alone, then the level of 10000 in two groups. The level at the
  // depth limit (10000 entries on node 10001) is grouped but never announced.
  ASSERT_EQ(adapter.prefetches.size(), 3u);
  EXPECT_EQ(adapter.prefetches[0], (std::vector<uint32_t>{0}));
  ASSERT_EQ(adapter.prefetches[1].size(), 8192u);
  EXPECT_EQ(adapter.prefetches[1].front(), 1u);
  EXPECT_EQ(adapter.prefetches[1].back(), 8192u);
  ASSERT_EQ(adapter.prefetches[2].size(), 1808u);
  EXPECT_EQ(adapter.prefetches[2].front(), 8193u);
  EXPECT_EQ(adapter.prefetches[2].back(), 10000u);
  // 1 root + 10000 entries at depth 1 + 10000 at depth 2. Entries at the depth limit are still
  // made and counted; they are just not expanded.
  EXPECT_EQ(cursor.stats().path_entries, 20001u);
}

TEST(SerialCursor, BreadthFirstLevelAtTheLimitIsGroupedButNotAnnounced) {
  std::vector<std::pair<uint32_t, uint32_t>> pairs;
  for (uint32_t i = 1; i <= 5; ++i) pairs.emplace_back(0, i);
  const TestGraph graph(6, pairs);
  auto adapter = make_adapter(graph, testing::continue_always());
  algo::RunOptions run = options({0}, Strategy::Bfs);
  run.max_depth = 1;
  Serial cursor = make_cursor(std::move(run));
  // The whole search is far below the 8192-unit budget, so one slice is enough to finish it.
  auto slice = cursor.advance(adapter, 10);
  ASSERT_OK(slice);
  // Root finished (1 unit + 5 edges), then the level-1 group is formed: the
  // children reach the front with degree 0 and are finished unannounced.
  EXPECT_EQ(adapter.prefetches, (std::vector<std::vector<uint32_t>>{{0}}));
  EXPECT_EQ(adapter.degree_requests, (std::vector<uint32_t>{0}));
  EXPECT_TRUE(cursor.finished());
  EXPECT_EQ(cursor.stats().max_depth, 1u);
}

TEST(SerialCursor, BreadthFirstBatchEndsInsideAnEntryAndResumesAtTheNextEdge) {
  const TestGraph graph(6, {{0, 1}, {0, 2}, {0, 3}, {0, 4}, {0, 5}});
  auto adapter = make_adapter(graph, testing::stop_always());
  Serial cursor = make_cursor(options({0}, Strategy::Bfs));
  auto first = cursor.next_batch(adapter, 2);
  ASSERT_OK(first);
  EXPECT_EQ(node_lists(**first), (Paths{{0, 1}, {0, 2}}));
  // The batch is full after two edges, so the root stays at the front of the queue and the next
  // request goes on with its third edge. Restarting at edge 0 would deliver [0, 1] twice.
  EXPECT_EQ(cursor.edge_cursor(), 2u);
  auto second = cursor.next_batch(adapter, 2);
  ASSERT_OK(second);
  EXPECT_EQ(node_lists(**second), (Paths{{0, 3}, {0, 4}}));
  auto third = cursor.next_batch(adapter, 2);
  ASSERT_OK(third);
  // The last batch is shorter than asked, because the search ends after the fifth edge.
  EXPECT_EQ(node_lists(**third), (Paths{{0, 5}}));
}

TEST(SerialCursor, CloseReleasesBuffersKeepsStatsAndIsRepeatable) {
  const TestGraph graph = small_graph();
  auto adapter = make_adapter(graph, testing::continue_always());
  Serial cursor = make_cursor(options({0, 1}, Strategy::Bfs));
  auto slice = cursor.advance(adapter, 10);
  ASSERT_OK(slice);
  // Taken before closing, so the comparison below shows that close() leaves the counters alone
  // while it gives up the buffers.
  const SearchStats before = cursor.stats();
  cursor.close();
  cursor.close();
  EXPECT_TRUE(cursor.finished());
  EXPECT_TRUE(cursor.entries().empty());
  EXPECT_TRUE(cursor.queue().empty());
  EXPECT_TRUE(cursor.config().start_nodes.empty());
  // The sparse form is the one created without a node count, so a closed cursor can hold it
  // without keeping per-node storage.
  EXPECT_TRUE(cursor.visits().is_sparse());
  EXPECT_FALSE(cursor.has_payloads());
  EXPECT_EQ(cursor.stats(), before);
  auto empty = cursor.advance(adapter, 10);
  ASSERT_OK(empty);
  EXPECT_TRUE(empty->empty());
}

TEST(Visits, FormsCountAndProgrammingErrors) {
  // The size given is the number of nodes, so 69 is the last valid index and 70 must throw instead
  // of reading past the end. The same bound applies to counts(3) and index 3 below.
  Visits bits = Visits::bits(70);
  bits.increment(69);
  EXPECT_EQ(bits.count(69), 1u);
  EXPECT_EQ(bits.count(5), 0u);
  bits.decrement(69);
  EXPECT_EQ(bits.count(69), 0u);
  EXPECT_THROW(bits.count(70), ProgrammingError);

  Visits counts = Visits::counts(3);
  counts.increment(2);
  counts.increment(2);
  EXPECT_EQ(counts.count(2), 2u);
  EXPECT_THROW(counts.increment(3), ProgrammingError);

  Visits sparse = Visits::sparse();
  // The sparse form takes no size and accepts a large node number directly. A node whose count has
  // gone back to 0 reads like one never seen.
  sparse.increment(1000000);
  EXPECT_EQ(sparse.count(1000000), 1u);
  sparse.decrement(1000000);
  EXPECT_EQ(sparse.count(1000000), 0u);
  // EXPECT_THROW would check just the type; catching by hand also fixes the message for a
  // decrement of a node that is not counted.
  try {
    sparse.decrement(3);
    ADD_FAILURE() << "expected a programming error";
  } catch (const ProgrammingError& error) {
    EXPECT_STREQ(error.what(), "active path node is counted");
  }
}

// Oracle: the serial cursor against the reference searches on random graphs,
// for several caps, depth limits, path limits and batch sizes.
TEST(SerialCursor, MatchesTheReferenceSearchesOnRandomGraphs) {
  uint64_t compared_paths = 0;
  for (uint64_t seed = 1; seed <= 12; ++seed) {
    const TestGraph graph = testing::random_graph(25, 70, seed);
    const auto kernel = testing::hashed_kernel(seed);
    auto adapter = make_adapter(graph, kernel);
    // Node 3 is given twice, so a repeated start is part of each comparison.
    const std::vector<uint32_t> starts = {0, 3, 3, 7};
    for (uint64_t cap : {1, 2}) {
      // Unlimited depth only with cap 1: with revisits the path count explodes.
      const std::optional<uint64_t> deepest = cap == 1 ? std::optional<uint64_t>() : std::optional<uint64_t>(4);
      // Cap 1 runs without a depth limit and with 2; cap 2 runs with 4 and with 2. Together with
      // the other loops this makes 12 * 2 * 2 * 2 * 2 * 3 = 576 searches.
      for (std::optional<uint64_t> depth : {deepest, std::optional<uint64_t>(2)}) {
        for (std::optional<uint64_t> max_paths : {std::optional<uint64_t>(), std::optional<uint64_t>(5)}) {
          for (Strategy strategy : {Strategy::Dfs, Strategy::Bfs}) {
            for (uint64_t batch_size : {1, 3, 1024}) {
              const testing::RefLimits limits{depth, max_paths, cap};
              const testing::RefSearch expected = strategy == Strategy::Dfs
                                                      ? testing::reference_dfs(graph, kernel, starts, limits)
                                                      : testing::reference_bfs(graph, kernel, starts, limits);
              algo::RunOptions run = options({0, 3, 3, 7}, strategy);
              run.max_visits_per_node = cap;
              run.max_depth = depth;
              run.max_paths = max_paths;
              Serial cursor = make_cursor(std::move(run));
              std::vector<testing::RefPath> got;
              for (const auto& batch : all_batches(cursor, adapter, batch_size)) {
                EXPECT_LE(batch.size(), batch_size);
                for (const auto& path : batch) got.push_back(testing::ref_path(path));
              }
              // The trace is attached to the two comparisons below and disappears at the end of
              // this round.
              SCOPED_TRACE("seed " + std::to_string(seed) + " cap " + std::to_string(cap) + " strategy " +
                           std::to_string(static_cast<int>(strategy)) + " batch " + std::to_string(batch_size));
              // The lists are compared in order, not as sets. The expected result does not depend
              // on the batch size, so the counters must match as well: with a path limit of 5 and
              // a batch size of 1024, the cursor may not evaluate an edge beyond the fifth path.
              EXPECT_EQ(got, expected.paths);
              EXPECT_EQ(cursor.stats(), expected.stats);
              compared_paths += got.size();
            }
          }
        }
      }
    }
  }
  // Sums over all the runs, so the same path counts again for each batch size. It guards against a
  // change in the generator or kernel that leaves almost nothing to compare.
  EXPECT_GT(compared_paths, 5000u);  // the generated searches are not trivial
}

TEST(Drivers, SearchSerialCollectsAllBatchesAndReturnsOnlyTheErrorOnFailure) {
  // A star of 3000 stopping edges: three driver batches of 1024, 1024, 952.
  std::vector<std::pair<uint32_t, uint32_t>> pairs;
  for (uint32_t i = 1; i <= 3000; ++i) pairs.emplace_back(0, i);
  const TestGraph graph(3001, pairs);
  auto adapter = make_adapter(graph, testing::stop_always());
  auto result = search_serial(adapter, options({0}));
  ASSERT_OK(result);
  EXPECT_EQ(result->paths.size(), 3000u);
  EXPECT_EQ(result->stats.stopped_paths, 3000u);

  // Failing in the third batch: only the error comes back.
  auto failing = make_adapter(graph, [](uint64_t s, uint32_t, uint32_t, uint32_t edge) -> Result<Transition<uint64_t>> {
    // Edges 0 to 2047 fill the first two batches, so edge 2500 falls in the third. The 2048 paths
    // already collected are dropped and the caller receives just the error.
    if (edge == 2500) return Error("boom");
    return Transition<uint64_t>::stop(s + 1);
  });
  EXPECT_ERROR(search_serial(failing, options({0})), "boom");
  EXPECT_ERROR(search(failing, options({0})), "boom");

  // No paths: an empty list with the statistics.
  auto rejecting = make_adapter(graph, testing::reject_always());
  auto empty = search(rejecting, options({0}));
  ASSERT_OK(empty);
  EXPECT_TRUE(empty->paths.empty());
  // Rejections still count when no path is found, so an empty result can be told from a search
  // that never ran.
  EXPECT_EQ(empty->stats.rejected_edges, 3000u);
  EXPECT_EQ(empty->stats.start_nodes, 1u);
}

}  // namespace
}  // namespace korvane::traversal::engine::cursor
