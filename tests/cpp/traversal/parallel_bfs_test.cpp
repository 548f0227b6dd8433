/*
 * Checks the parallel breadth-first search against hand-computed steps, a reference search and the
 * serial cursor. A step takes edge ranges from the front of the cursor's queue, up to a budget of
 * 8192 edges, evaluates them in chunks and puts the finished paths into `pending`, from which
 * `next_batch` serves. Results must come out in serial order whatever the thread count. Task and
 * chunk sizes depend on the pool, so each test that goes parallel sets up a ScopedPool before it
 * takes a step. Many expected numbers follow from the budget of 8192.
 */
#include "korvane/traversal/engine/parallel_bfs.hpp"

#include <string>
#include <vector>

#include "engine_fixture.hpp"
#include "korvane/pool.hpp"
#include "korvane/traversal/engine/graph_cursor.hpp"
#include "korvane_test.hpp"
#include "reference_search.hpp"

namespace korvane::traversal::engine::cursor::parallel {
namespace {

using algo::Strategy;
using testing::first_nodes;
using testing::make_adapter;
using testing::starts_with_leaves;
using testing::TestGraph;
using Serial = Cursor<uint64_t, NoPayload>;
using Bfs = ParallelBfs<uint64_t, NoPayload>;
using Top = GraphCursor<uint64_t, NoPayload>;

algo::RunOptions parallel_bfs(const std::vector<uint64_t>& starts) {
  return testing::parallel_options(starts, Strategy::Bfs);
}

Bfs make_bfs(algo::RunOptions run) {
  auto search = Bfs::create(std::move(run));
  EXPECT_TRUE(search.ok());
  return std::move(search).value();
}

// Node 0 with `degree` out-edges to nodes 1..degree, and each of those with
// `grandchildren` edges to further nodes.
TestGraph fan(uint32_t degree, uint32_t grandchildren = 0) {
  // The edges of node 0 are listed first, so its edge e leads to node e + 1, which the tests use
  // to tell which edge a path took. For degree 2 and 3 grandchildren, node 1 leads to 3..5, node 2
  // to 6..8, and the graph has 9 nodes.
  std::vector<std::pair<uint32_t, uint32_t>> pairs;
  for (uint32_t i = 1; i <= degree; ++i) pairs.emplace_back(0, i);
  for (uint32_t i = 1; i <= degree; ++i) {
    for (uint32_t g = 0; g < grandchildren; ++g) pairs.emplace_back(i, degree + 1 + (i - 1) * grandchildren + g);
  }
  return TestGraph(degree + 1 + degree * grandchildren, pairs);
}

// Collects paths until the cursor reports the end or an error. It also checks that a batch that is
// present holds between 1 and `batch_size` paths: the end is an empty optional, not an empty
// batch.
template <class A, class C>
std::vector<testing::RefPath> drain(C& cursor, const A& adapter, uint64_t batch_size) {
  std::vector<testing::RefPath> paths;
  while (true) {
    auto batch = cursor.next_batch(adapter, batch_size);
    EXPECT_TRUE(batch.ok()) << batch.error().to_string();
    if (!batch.ok() || !batch->has_value()) return paths;
    EXPECT_GE((*batch)->size(), 1u);
    EXPECT_LE((*batch)->size(), batch_size);
    for (const auto& path : **batch) paths.push_back(testing::ref_path(path));
  }
}

// The counters that a parallel breadth-first search shares with the serial one.
std::vector<uint64_t> shared_counters(const SearchStats& stats) {
  // The evaluated and rejected edge counts are left out because a parallel step evaluates its
  // whole range even if the path limit is reached early in it. The parallel edge count is left out
  // because the serial search has none.
  return {stats.start_nodes, stats.path_entries, stats.accepted_edges, stats.stopped_paths, stats.max_depth};
}

TEST(ParallelBfs, TasksOfAFullBudgetFromOneEntry) {
  // Node 0 has more edges than one budget, so the budget is split by thread count, rounding up:
  // 8192 / 8 = 1024, while 8192 / 3 gives 2731, 2731 and a last task of 2730. Each task is an
  // entry index and a half-open edge range.
  const TestGraph graph = fan(20000);
  auto adapter = make_adapter(graph, testing::reject_always());
  struct Case {
    size_t threads;
    std::vector<BfsTask> tasks;
  };
  const Case cases[] = {
      {8, {{0, 0, 1024}, {0, 1024, 2048}, {0, 2048, 3072}, {0, 3072, 4096}, {0, 4096, 5120}, {0, 5120, 6144},
           {0, 6144, 7168}, {0, 7168, 8192}}},
      {3, {{0, 0, 2731}, {0, 2731, 5462}, {0, 5462, 8192}}},
      {1, {{0, 0, 8192}}},
  };
  for (const Case& c : cases) {
    pool::ScopedPool scoped(c.threads);
    Serial cursor = Serial::create(testing::options({0}, Strategy::Bfs)).value();
    // `take_tasks` is called directly here, so the start nodes have to be put into the queue by
    // hand first; `next_batch` would otherwise see to that.
    ASSERT_OK(cursor.initialize(adapter));
    Bfs search(std::move(cursor));
    auto tasks = search.take_tasks(adapter, 0);
    ASSERT_OK(tasks);
    EXPECT_EQ(*tasks, c.tasks) << c.threads << " threads";
    // The entry stays at the front with its edge offset; the next step goes on from there.
    EXPECT_EQ(search.cursor().queue().size(), 1u);
    EXPECT_EQ(search.cursor().edge_cursor(), 8192u);
    auto next = search.take_tasks(adapter, 0);
    ASSERT_OK(next);
    ASSERT_FALSE(next->empty());
    EXPECT_EQ(next->front().lo, 8192u);
  }
  // The size is the quotient rounded up, but at least 1: 100 / 8 is 12.5 and gives 13, and zero
  // items still give 1.
  EXPECT_EQ(bfs_chunk_size(8, 8), 1u);
  EXPECT_EQ(bfs_chunk_size(100, 8), 13u);
  EXPECT_EQ(bfs_chunk_size(0, 8), 1u);
}

TEST(ParallelBfs, FullBudgetStepRunsOnThePoolAndResumesAtTheNextEdge) {
  pool::ScopedPool scoped(8);
  const TestGraph graph = fan(20000);
  auto adapter = make_adapter(graph, testing::stop_always());
  Top top = Top::create(parallel_bfs({0})).value();
  ASSERT_TRUE(top.is_parallel_bfs());
  // Asks for more paths than one step can yield; the batch comes back short with 8192 paths and
  // does not wait for a second step to fill it.
  auto first = top.next_batch(adapter, 10000);
  ASSERT_OK(first);
  ASSERT_TRUE(first->has_value());
  // The first parallel step took edges 0..8191; all of them stopped.
  ASSERT_EQ((*first)->size(), 8192u);
  // Path 8191 took edge 8191, which leads to node 8192, so the chunks were joined in edge order.
  EXPECT_EQ((**first)[8191].nodes.back().as_u64(), 8192u);
  EXPECT_EQ(top.stats().parallel_edges, 8192u);
  EXPECT_EQ(top.stats().evaluated_edges, 8192u);
  auto second = top.next_batch(adapter, 10000);
  ASSERT_OK(second);
  EXPECT_EQ((**second)[0].nodes.back().as_u64(), 8193u);
}

TEST(ParallelBfs, TasksSpanSeveralEntriesUpToTheBudget) {
  pool::ScopedPool scoped(8);
  // 100 roots of degree 100: one task per entry until 8192 edges are taken.
  const TestGraph graph = starts_with_leaves(100, 100);
  auto adapter = make_adapter(graph, testing::continue_always());
  Serial cursor = Serial::create(testing::options(first_nodes(100), Strategy::Bfs)).value();
  ASSERT_OK(cursor.initialize(adapter));
  Bfs search(std::move(cursor));
  auto tasks = search.take_tasks(adapter, 0);
  ASSERT_OK(tasks);
  // Entries 0..80 give 81 * 100 = 8100 edges, and entry 81 adds the 92 that are left in the
  // budget. That makes 82 tasks and leaves 100 - 81 = 19 entries queued.
  ASSERT_EQ(tasks->size(), 82u);
  EXPECT_EQ((*tasks)[0], (BfsTask{0, 0, 100}));
  EXPECT_EQ((*tasks)[80], (BfsTask{80, 0, 100}));
  EXPECT_EQ((*tasks)[81], (BfsTask{81, 0, 92}));
  // Entries whose edges are all in tasks have left the queue; entry 81 stays at the front.
  EXPECT_EQ(search.cursor().queue().size(), 19u);
  EXPECT_EQ(search.cursor().queue().front(), 81u);
  EXPECT_EQ(search.cursor().edge_cursor(), 92u);
}

TEST(ParallelBfs, EveryChunkHasItsOwnPayloadContext) {
  pool::ScopedPool scoped(8);
  const TestGraph graph = fan(20000);
  testing::TestAdapter<decltype(testing::stop_always()), testing::CountingPayload> adapter(graph,
                                                                                          testing::stop_always());
  using CountingBfs = ParallelBfs<uint64_t, testing::CountingPayload>;
  CountingBfs search = CountingBfs::create(parallel_bfs({0})).value();
  // The counter is static and shared with other tests, so only its growth during this search is
  // meaningful.
  const int before = testing::CountingPayload::made.load();
  // Asking for one path is enough to run the whole first step, since a step is evaluated
  // completely before its paths are handed out.
  auto batch = search.next_batch(adapter, 1);
  ASSERT_OK(batch);
  // One context for the cursor at initialisation, one per chunk of the first
  // step (8 tasks of 1024 edges in 8 chunks).
  EXPECT_EQ(testing::CountingPayload::made.load() - before, 1 + 8);
}

TEST(ParallelBfs, LongQueueRunsOnThePoolEvenWithFewEdges) {
  pool::ScopedPool scoped(4);
  // 600 roots with 2 edges each: 1200 < 8192 edges, but the queue holds 600 entries.
  const TestGraph graph = starts_with_leaves(600, 2);
  auto adapter = make_adapter(graph, testing::continue_always());
  Bfs search = make_bfs(parallel_bfs(first_nodes(600)));
  // The kernel continues on each edge and the leaves have no further edges, so nothing stops and
  // no path is reported.
  EXPECT_TRUE(drain(search, adapter, 100).empty());
  EXPECT_EQ(search.stats().parallel_edges, 1200u);
  EXPECT_EQ(search.stats().evaluated_edges, 1200u);
  // 600 root entries plus one entry for each of the 1200 accepted edges.
  EXPECT_EQ(search.stats().path_entries, 1800u);
}

TEST(ParallelBfs, SmallBudgetOfAShortQueueRunsOnTheCallingThread) {
  pool::ScopedPool scoped(4);
  // 100 roots: node 0 with 13192 out-edges (all rejected), then 99 copies of a leaf.
  std::vector<std::pair<uint32_t, uint32_t>> pairs;
  // 13192 is 8192 + 5000, so the second step gets only a remainder. The targets cycle through
  // nodes 2..51, which leaves node 1 without edges to serve as the leaf.
  for (uint32_t i = 0; i < 13192; ++i) pairs.emplace_back(0, 2 + i % 50);
  const TestGraph graph(52, pairs);
  auto adapter = make_adapter(graph, testing::reject_always());
  std::vector<uint64_t> starts(100, 1);
  starts[0] = 0;
  Bfs search = make_bfs(parallel_bfs(starts));
  EXPECT_TRUE(drain(search, adapter, 10).empty());
  // Step 1 (full budget): edges 0..8191 of node 0 on the pool. Step 2: the queue of
  // 100 entries still counts node 0's full degree, so the step is parallel, but it
  // takes only the remaining 5000 edges: one chunk on the calling thread.
  EXPECT_EQ(search.stats().evaluated_edges, 13192u);
  EXPECT_EQ(search.stats().rejected_edges, 13192u);
  // Only edges evaluated on the pool are counted here, so the 5000 of the second step are missing
  // although that step was chosen as parallel.
  EXPECT_EQ(search.stats().parallel_edges, 8192u);
}

TEST(ParallelBfs, LevelAtTheDepthLimitIsRemovedWithoutTasks) {
  pool::ScopedPool scoped(4);
  // 100 roots with 100 edges each (degree sum 10000); max_depth 0.
  const TestGraph graph = starts_with_leaves(100, 100);
  auto adapter = make_adapter(graph, testing::continue_always());
  algo::RunOptions run = parallel_bfs(first_nodes(100));
  // At depth limit 0 the roots may not be expanded, although their edges are enough to make the
  // step a parallel one.
  run.max_depth = 0;
  Bfs search = make_bfs(std::move(run));
  EXPECT_TRUE(drain(search, adapter, 10).empty());
  EXPECT_EQ(search.stats().evaluated_edges, 0u);
  EXPECT_EQ(search.stats().start_nodes, 100u);
  // The whole level leaves the queue, including the roots whose degree was not requested: 81 roots
  // sum to 8100, and the 82nd brings 8200 and ends the summing.
  EXPECT_TRUE(search.cursor().queue().empty());
  // The degree sum stops once it reaches 8192: 82 requests, none from the step itself.
  EXPECT_EQ(adapter.degree_requests.size(), 82u);
}

TEST(ParallelBfs, MaxPathsFiveOutOfAStepOfStoppingEdges) {
  pool::ScopedPool scoped(4);
  const TestGraph graph = fan(10000);
  auto adapter = make_adapter(graph, testing::stop_always());
  algo::RunOptions run = parallel_bfs({0});
  run.max_paths = 5;
  Top top = Top::create(std::move(run)).value();
  // The batch size is far above the limit, so `max_paths` alone sets the length of this batch.
  auto first = top.next_batch(adapter, 1024);
  ASSERT_OK(first);
  ASSERT_TRUE(first->has_value());
  // These must be the first five paths in serial order, not just five that some chunk finished
  // early.
  EXPECT_EQ(testing::ref_paths(**first),
            testing::reference_bfs(graph, testing::stop_always(), {0}, testing::RefLimits{std::nullopt, 5, 1}).paths);
  auto second = top.next_batch(adapter, 1024);
  ASSERT_OK(second);
  EXPECT_FALSE(second->has_value());
  EXPECT_EQ(top.stats().stopped_paths, 5u);
  EXPECT_EQ(top.stats().evaluated_edges, 8192u);  // the whole budget of the step
  // The whole step was evaluated, but its results are counted as accepted only up to the fifth
  // path.
  EXPECT_EQ(top.stats().accepted_edges, 5u);
}

TEST(ParallelBfs, BatchSizeOneDrainsPendingInSerialOrder) {
  pool::ScopedPool scoped(3);
  const TestGraph graph = fan(9000);
  auto adapter = make_adapter(graph, testing::stop_always());
  Bfs search = make_bfs(parallel_bfs({0}));
  // The first request evaluates 8192 stopping edges and hands out one path; the following ones are
  // served from `pending`. With edge e leading to node e + 1, the leaves must appear as 1, 2, 3
  // and so on.
  for (uint64_t expected_leaf = 1; expected_leaf <= 20; ++expected_leaf) {
    auto batch = search.next_batch(adapter, 1);
    ASSERT_OK(batch);
    ASSERT_EQ((*batch)->size(), 1u);
    EXPECT_EQ((**batch)[0].nodes.back().as_u64(), expected_leaf);
  }
  EXPECT_EQ(search.pending().size(), 8192u - 20u);
}

TEST(ParallelBfs, ErrorOfTheLowestChunkAndNothingOfTheFailedStepIsKept) {
  pool::ScopedPool scoped(8);
  const TestGraph graph = fan(20000);
  auto adapter = make_adapter(graph, [](uint64_t s, uint32_t, uint32_t, uint32_t edge) -> Result<Transition<uint64_t>> {
    // With 8 threads a chunk covers 1024 edges, so edge 2000 is in the second chunk and edge 7000
    // in the seventh. Either may fail first in time, but the reported error must be the one the
    // serial order meets first.
    if (edge == 7000 || edge == 2000) return Error("kernel failed on edge " + std::to_string(edge));
    return Transition<uint64_t>::stop(s + 1);
  });
  Bfs search = make_bfs(parallel_bfs({0}));
  EXPECT_ERROR(search.next_batch(adapter, 10), "kernel failed on edge 2000");
  EXPECT_TRUE(search.pending().empty());
  // Other chunks succeeded, yet neither their paths nor their counts are taken over: a step is
  // merged completely or not at all.
  EXPECT_EQ(search.stats().evaluated_edges, 0u);
  EXPECT_EQ(search.stats().stopped_paths, 0u);
}

TEST(ParallelBfs, ProgrammingErrorInAChunkReachesTheCaller) {
  pool::ScopedPool scoped(4);
  const TestGraph graph = fan(10000);
  auto adapter = make_adapter(graph, [](uint64_t s, uint32_t, uint32_t, uint32_t edge) -> Result<Transition<uint64_t>> {
    // With 4 threads a chunk covers 2048 edges, so edge 5000 falls in the third one. The exception
    // thrown there has to be carried to the thread that called `next_batch`.
    KV_CHECK(edge != 5000, "broken invariant in a kernel");
    return Transition<uint64_t>::stop(s + 1);
  });
  Top top = Top::create(parallel_bfs({0})).value();
  EXPECT_THROW((void)top.next_batch(adapter, 10), ProgrammingError);
}

TEST(ParallelBfs, UnknownStartFailsAtInitialisation) {
  pool::ScopedPool scoped(4);
  const TestGraph graph = fan(10);
  auto adapter = make_adapter(graph, testing::stop_always());
  // The graph has nodes 0..10, so start 50 does not exist. Creation has no graph to check against
  // and succeeds; the first batch reports the error, and the search is then finished, without
  // paths for the valid start 0.
  Top top = Top::create(parallel_bfs({0, 50})).value();
  EXPECT_ERROR(top.next_batch(adapter, 10), "unknown start node 50");
  auto after = top.next_batch(adapter, 10);
  ASSERT_OK(after);
  EXPECT_FALSE(after->has_value());
}

// Levels this small do not start a parallel step, so the complete statistics can be compared with
// the reference, including a parallel edge count of 0.
TEST(ParallelBfs, SmallLevelsGiveExactlyTheSerialOutputAndCounters) {
  pool::ScopedPool scoped(4);
  const TestGraph graph = testing::random_graph(30, 90, 4);
  const auto kernel = testing::hashed_kernel(4);
  auto adapter = make_adapter(graph, kernel);
  Top top = Top::create(parallel_bfs({0, 1, 2})).value();
  const auto got = drain(top, adapter, 1024);
  const auto expected = testing::reference_bfs(graph, kernel, {0, 1, 2}, testing::RefLimits{});
  EXPECT_EQ(got, expected.paths);
  EXPECT_EQ(top.stats(), expected.stats);
  EXPECT_EQ(top.stats().parallel_edges, 0u);
}

// Oracle: on generated graphs whose levels go parallel, the parallel
// breadth-first search gives the serial paths in the serial order for
// several thread counts and batch sizes, and builds the same arena.
TEST(ParallelBfs, SameOrderAndArenaAsTheSerialSearch) {
  for (uint64_t seed = 1; seed <= 3; ++seed) {
    const TestGraph graph = testing::random_graph(2000, 40000, seed);
    const auto kernel = testing::hashed_kernel(seed);
    auto adapter = make_adapter(graph, kernel);
    std::vector<uint64_t> starts;
    for (uint64_t s = 0; s < 40; ++s) starts.push_back(s * 7);
    for (std::optional<uint64_t> max_paths : {std::optional<uint64_t>(), std::optional<uint64_t>(3000)}) {
      algo::RunOptions serial_run = testing::options(starts, Strategy::Bfs);
      serial_run.max_depth = 3;
      serial_run.max_paths = max_paths;
      Serial serial = Serial::create(serial_run).value();
      std::vector<testing::RefPath> expected;
      // The serial cursor is driven slice by slice until `finished()`, so the loop does not depend
      // on what a single slice holds.
      while (!serial.finished()) {
        auto slice = serial.advance(adapter, 1024);
        ASSERT_OK(slice);
        for (const auto& path : *slice) expected.push_back(testing::ref_path(path));
      }
      // Guards the comparison itself: with few paths, equal results would say little about order
      // across chunks. The limit of 3000 leaves room for this bound.
      ASSERT_GT(expected.size(), 1000u);
      for (size_t threads : {1, 2, 3, 8}) {
        // Batch size 1 makes nearly all paths wait in `pending`, while 1024 takes them in bulk;
        // both must give the same sequence.
        for (uint64_t batch_size : {1, 1024}) {
          pool::ScopedPool scoped(threads);
          algo::RunOptions run = serial_run;
          run.start_nodes = testing::options(starts).start_nodes;
          run.parallel = true;
          Bfs search = make_bfs(std::move(run));
          SCOPED_TRACE("seed " + std::to_string(seed) + " threads " + std::to_string(threads) + " batch " +
                       std::to_string(batch_size));
          EXPECT_EQ(drain(search, adapter, batch_size), expected);
          // Makes sure that the parallel code ran at all. This holds for one thread too, where a
          // full step still counts as parallel.
          EXPECT_GT(search.stats().parallel_edges, 0u);
          EXPECT_EQ(shared_counters(search.stats()), shared_counters(serial.stats()));
          // With a limit, a parallel step may evaluate edges past the last path that is kept, so
          // the edge counts need not agree and are compared only for unlimited runs, together with
          // the arena.
          if (!max_paths.has_value()) {
            // Without a limit both evaluate every edge once.
            EXPECT_EQ(search.stats().evaluated_edges, serial.stats().evaluated_edges);
            const auto& arena = search.cursor().entries();
            const auto& serial_arena = serial.entries();
            // The sizes have to agree before the loop uses one index for both arenas.
            ASSERT_EQ(arena.size(), serial_arena.size());
            for (size_t i = 0; i < arena.size(); ++i) {
              // A parent refers to another entry of the same arena, so equality at each index
              // means that entries were added in the same order, not just that the same ones
              // exist.
              EXPECT_EQ(arena[i].parent, serial_arena[i].parent);
              EXPECT_EQ(arena[i].edge, serial_arena[i].edge);
              EXPECT_EQ(arena[i].node, serial_arena[i].node);
              EXPECT_EQ(arena[i].depth, serial_arena[i].depth);
              EXPECT_EQ(arena[i].state, serial_arena[i].state);
              EXPECT_EQ(arena[i].path_filter.words(), serial_arena[i].path_filter.words());
            }
          }
        }
      }
    }
  }
}

}  // namespace
}  // namespace korvane::traversal::engine::cursor::parallel
