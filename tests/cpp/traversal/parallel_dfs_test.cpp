/*
 * Checks how a depth-first search is dealt out to the threads of a pool and how its results come
 * back as batches. A test sets the pool size, builds a cursor from run options, then calls
 * next_batch until it yields an error or an empty optional, which marks the end. The pool has to
 * be in place before the cursor is created, because the number of workers follows the thread
 * count. Emission order is pinned by tracing paths back to their start nodes, while the set of
 * paths and the counters are compared with a serial reference search.
 */
#include "korvane/traversal/engine/parallel_dfs.hpp"

#include <algorithm>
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
using Top = GraphCursor<uint64_t, NoPayload>;
using Paths = std::vector<std::vector<uint64_t>>;

// EXPECT_TRUE records a failed creation without leaving the helper; GoogleTest's ASSERT macros
// need a function returning void, and this one returns the cursor.
Top make_top(algo::RunOptions run) {
  auto top = Top::create(std::move(run));
  EXPECT_TRUE(top.ok()) << top.error().to_string();
  return std::move(top).value();
}

algo::RunOptions parallel_dfs(const std::vector<uint64_t>& starts) {
  return testing::parallel_options(starts, Strategy::Dfs);
}

// The start node (first node) of every path of a batch.
std::vector<uint64_t> roots(const std::vector<GraphPath<uint64_t>>& batch) {
  std::vector<uint64_t> out;
  // Relies on each path holding at least its start node, since front() on an empty sequence is
  // undefined.
  for (const auto& path : batch) out.push_back(path.nodes.front().as_u64());
  return out;
}

// The remainder goes out one unit at a time from the front: 1024 over 3 is 341 each with 1 left,
// hence 342, 341, 341. Shares differ by at most one and add up to the total. Zero shares stay in
// the list, so position k still belongs to receiver k, and splitting over no receivers throws.
TEST(ParallelDfs, QuotaSplit) {
  EXPECT_EQ(split_quota(1024, 8), std::vector<uint64_t>(8, 128));
  EXPECT_EQ(split_quota(1024, 3), (std::vector<uint64_t>{342, 341, 341}));
  EXPECT_EQ(split_quota(1, 4), (std::vector<uint64_t>{1, 0, 0, 0}));
  EXPECT_EQ(split_quota(5, 3), (std::vector<uint64_t>{2, 2, 1}));
  EXPECT_THROW(split_quota(5, 0), ProgrammingError);
}

// With four threads, four starts are enough and three are not. A path limit of 64 still runs in
// parallel, while 63 falls back to the serial search. The limit of 3 in the breadth-first row does
// not prevent its parallel variant.
TEST(GraphCursorChoice, ParallelDepthFirstNeedsEnoughStartsAndNoSmallPathLimit) {
  pool::ScopedPool scoped(4);
  struct Case {
    size_t starts;
    std::optional<uint64_t> max_paths;
    bool parallel;
    Strategy strategy;
    int expected;  // 0 serial, 1 parallel dfs, 2 parallel bfs
  };
  const Case cases[] = {
      {4, std::nullopt, true, Strategy::Dfs, 1},  {4, 64, true, Strategy::Dfs, 1},
      {4, 63, true, Strategy::Dfs, 0},            {3, std::nullopt, true, Strategy::Dfs, 0},
      {9, std::nullopt, false, Strategy::Dfs, 0}, {1, 3, true, Strategy::Bfs, 2},
      {0, std::nullopt, false, Strategy::Bfs, 0},
  };
  for (const Case& c : cases) {
    algo::RunOptions run = testing::options(first_nodes(c.starts), c.strategy);
    run.max_paths = c.max_paths;
    run.parallel = c.parallel;
    Top top = make_top(std::move(run));
    // The expected number is the position of the alternative in the cursor's variant, so
    // reordering those alternatives changes what this table means, as well as the std::get<1>
    // calls below.
    EXPECT_EQ(static_cast<int>(top.variant().index()), c.expected) << c.starts << " starts";
  }
  // Eight starts would qualify for the parallel search, so this shows that a visit cap of zero is
  // refused at creation, before any batch is requested.
  algo::RunOptions zero = parallel_dfs(first_nodes(8));
  zero.max_visits_per_node = 0;
  EXPECT_ERROR(Top::create(std::move(zero)), "max_visits_per_node must be at least 1");
}

// Start i goes to worker i mod 3, so seven starts give the first worker three and the others two
// each. The order tests below depend on this dealing.
TEST(ParallelDfs, StartNodesAreDealtRoundRobinToOneWorkerPerThread) {
  pool::ScopedPool scoped(3);
  Top top = make_top(parallel_dfs(first_nodes(7)));
  ASSERT_TRUE(top.is_parallel_dfs());
  const auto& workers = std::get<1>(top.variant()).workers();
  ASSERT_EQ(workers.size(), 3u);
  auto starts_of = [&](size_t w) {
    std::vector<uint64_t> ids;
    for (const auto& id : workers[w].config().start_nodes) ids.push_back(id.as_u64());
    return ids;
  };
  EXPECT_EQ(starts_of(0), (std::vector<uint64_t>{0, 3, 6}));
  EXPECT_EQ(starts_of(1), (std::vector<uint64_t>{1, 4}));
  EXPECT_EQ(starts_of(2), (std::vector<uint64_t>{2, 5}));
  for (const auto& worker : workers) EXPECT_FALSE(worker.config().max_paths.has_value());
}

TEST(ParallelDfs, EachPassSplitsTheBatchQuotaOverTheUnfinishedWorkers) {
  // Each start has 500 leaves, more than the largest share of 342, so no worker runs dry in the
  // first pass and the batch shows the split itself.
  const TestGraph graph = starts_with_leaves(8, 500);
  auto adapter = make_adapter(graph, testing::stop_always());
  struct Case {
    size_t threads;
    std::vector<uint64_t> shares;
  };
  for (const Case& c : {Case{8, std::vector<uint64_t>(8, 128)}, Case{3, {342, 341, 341}}}) {
    pool::ScopedPool scoped(c.threads);
    // With as many starts as threads, worker k owns just start k, which lets the root of a path
    // identify the worker that produced it.
    Top top = make_top(parallel_dfs(first_nodes(c.threads)));
    auto batch = top.next_batch(adapter, 1024);
    ASSERT_OK(batch);
    ASSERT_TRUE(batch->has_value());
    // Worker by worker: share k paths of start k, in worker order.
    std::vector<uint64_t> expected;
    for (size_t k = 0; k < c.shares.size(); ++k) expected.insert(expected.end(), c.shares[k], k);
    EXPECT_EQ(roots(**batch), expected) << c.threads << " threads";
  }
}

// A quota of 1 splits into 1, 0, 0, ..., so only the first unfinished worker advances in a pass.
// The next worker gets its turn once that one has finished.
TEST(ParallelDfs, BatchSizeOneSearchesTheWorkersOneAfterTheOther) {
  const TestGraph graph = starts_with_leaves(8, 2);
  auto adapter = make_adapter(graph, testing::stop_always());
  for (size_t threads : {1, 2, 4}) {
    pool::ScopedPool scoped(threads);
    Top top = make_top(parallel_dfs(first_nodes(8)));
    std::vector<uint64_t> order;
    while (true) {
      auto batch = top.next_batch(adapter, 1);
      ASSERT_OK(batch);
      if (!batch->has_value()) break;
      ASSERT_EQ((*batch)->size(), 1u);
      order.push_back(roots(**batch)[0]);
    }
    // Worker w searches starts w, w + T, ...; each start has two paths.
    std::vector<uint64_t> expected;
    // With two threads the order is 0, 0, 2, 2, 4, 4, 6, 6 from worker 0, then 1, 1, 3, 3, 5, 5,
    // 7, 7 from worker 1.
    for (size_t w = 0; w < threads; ++w) {
      for (uint64_t start = w; start < 8; start += threads) expected.insert(expected.end(), 2, start);
    }
    EXPECT_EQ(order, expected) << threads << " threads";
  }
}

TEST(ParallelDfs, MaxPathsBoundsTheQuotaOfEveryPass) {
  pool::ScopedPool scoped(4);
  const TestGraph graph = starts_with_leaves(4, 100);
  auto adapter = make_adapter(graph, testing::stop_always());
  // The limit is below the batch size of 1024, so it decides the quota: 64 gives 16 paths per
  // worker and 100 gives 25. Each start has 100 leaves, enough to fill either share.
  for (uint64_t max_paths : {64, 100}) {
    algo::RunOptions run = parallel_dfs(first_nodes(4));
    run.max_paths = max_paths;
    Top top = make_top(std::move(run));
    ASSERT_TRUE(top.is_parallel_dfs());
    auto first = top.next_batch(adapter, 1024);
    ASSERT_OK(first);
    ASSERT_TRUE(first->has_value());
    // The first pass's quota is max_paths in total, split over the four workers.
    EXPECT_EQ((*first)->size(), max_paths);
    auto second = top.next_batch(adapter, 1024);
    ASSERT_OK(second);
    EXPECT_FALSE(second->has_value());
    // Asking again after the end must yield the end again, not restart the search or fail.
    auto third = top.next_batch(adapter, 1024);
    ASSERT_OK(third);
    EXPECT_FALSE(third->has_value());
    EXPECT_EQ(top.stats().stopped_paths, max_paths);
    // Closing twice must be harmless, and the statistics must outlive the workers that gathered
    // them.
    top.close();
    top.close();
    EXPECT_EQ(top.stats().stopped_paths, max_paths);
  }
}

TEST(ParallelDfs, UnknownStartFailsInThePassThatReachesIt) {
  pool::ScopedPool scoped(2);
  const TestGraph graph = starts_with_leaves(4, 3);
  auto adapter = make_adapter(graph, testing::stop_always());
  // Worker 0: starts 0 and 99; worker 1: start 1. Batch 2: one path per worker per pass.
  Top top = make_top(parallel_dfs({0, 1, 99}));
  std::vector<uint64_t> delivered;
  // Declared outside the loop because the result that ends it, here the error, is examined
  // afterwards.
  Result<std::optional<std::vector<GraphPath<uint64_t>>>> batch = std::optional<std::vector<GraphPath<uint64_t>>>();
  while (true) {
    batch = top.next_batch(adapter, 2);
    if (!batch.ok() || !batch->has_value()) break;
    for (uint64_t root : roots(**batch)) delivered.push_back(root);
  }
  EXPECT_ERROR(batch, "unknown start node 99");
  EXPECT_EQ(delivered, (std::vector<uint64_t>{0, 1, 0, 1, 0, 1}));
  // The error is reported once; the next call sees a finished cursor, not the same error again.
  auto after = top.next_batch(adapter, 2);
  ASSERT_OK(after);
  EXPECT_FALSE(after->has_value());
}

// Workers 1, 2 and 3 all fail in the same pass, and which fails first depends on scheduling.
// Choosing the error by worker position keeps the reported message the same from run to run.
TEST(ParallelDfs, LowestWorkerErrorIsReturnedWhenSeveralFail) {
  pool::ScopedPool scoped(4);
  const TestGraph graph = starts_with_leaves(4, 3);
  auto adapter = make_adapter(graph, [](uint64_t, uint32_t from, uint32_t, uint32_t) -> Result<Transition<uint64_t>> {
    if (from >= 1) return Error("worker of start " + std::to_string(from) + " failed");
    return Transition<uint64_t>::stop(1);
  });
  Top top = make_top(parallel_dfs(first_nodes(4)));
  EXPECT_ERROR(top.next_batch(adapter, 1024), "worker of start 1 failed");
  // The statistics include the work of the failed pass.
  EXPECT_EQ(top.stats().start_nodes, 4u);
}

// Unlike an Error returned by the kernel, a failed KV_CHECK throws. The exception is raised inside
// a pool task and must still arrive on the thread that called next_batch.
TEST(ParallelDfs, ProgrammingErrorInATaskReachesTheCaller) {
  pool::ScopedPool scoped(4);
  const TestGraph graph = starts_with_leaves(4, 3);
  auto adapter = make_adapter(graph, [](uint64_t, uint32_t from, uint32_t, uint32_t) -> Result<Transition<uint64_t>> {
    KV_CHECK(from != 2, "broken invariant in a kernel");
    return Transition<uint64_t>::stop(1);
  });
  Top top = make_top(parallel_dfs(first_nodes(4)));
  EXPECT_THROW((void)top.next_batch(adapter, 1024), ProgrammingError);
}

// An invalid batch size also ends the search: the workers are dropped, so a later call with a
// valid size returns the end instead of paths.
TEST(ParallelDfs, BatchSizeZeroClosesAndFails) {
  pool::ScopedPool scoped(2);
  const TestGraph graph = starts_with_leaves(2, 3);
  auto adapter = make_adapter(graph, testing::stop_always());
  Top top = make_top(parallel_dfs(first_nodes(2)));
  EXPECT_ERROR(top.next_batch(adapter, 0), "batch_size must be at least 1");
  EXPECT_TRUE(std::get<1>(top.variant()).workers().empty());
  auto after = top.next_batch(adapter, 5);
  ASSERT_OK(after);
  EXPECT_FALSE(after->has_value());
}

// Oracle: without a path limit a parallel depth-first search emits exactly
// the paths of the serial one (as a set) with the same counters, and
// parallel_edges equals evaluated_edges.
TEST(ParallelDfs, EmitsTheSerialSetOfPathsForSeveralThreadCounts) {
  for (uint64_t seed = 1; seed <= 6; ++seed) {
    const TestGraph graph = testing::random_graph(40, 120, seed);
    const auto kernel = testing::hashed_kernel(seed);
    auto adapter = make_adapter(graph, kernel);
    // Node 5 appears twice, and each occurrence is searched separately. Sorting keeps duplicates,
    // so losing one copy of its paths would show up in the comparison.
    const std::vector<uint32_t> starts = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 5};
    std::vector<uint64_t> start_ids(starts.begin(), starts.end());
    const testing::RefSearch serial = testing::reference_dfs(graph, kernel, starts, testing::RefLimits{});
    std::vector<testing::RefPath> expected = serial.paths;
    std::sort(expected.begin(), expected.end());
    for (size_t threads : {1, 2, 3, 4, 8}) {
      for (uint64_t batch_size : {1, 7, 1024}) {
        pool::ScopedPool scoped(threads);
        Top top = make_top(parallel_dfs(start_ids));
        ASSERT_TRUE(top.is_parallel_dfs());
        std::vector<testing::RefPath> got;
        while (true) {
          auto batch = top.next_batch(adapter, batch_size);
          ASSERT_OK(batch);
          if (!batch->has_value()) break;
          // A pass may deliver fewer paths than requested when a worker cannot fill its share, so
          // only the upper bound is checked.
          EXPECT_LE((*batch)->size(), batch_size);
          for (const auto& path : **batch) got.push_back(testing::ref_path(path));
        }
        std::sort(got.begin(), got.end());
        SCOPED_TRACE("seed " + std::to_string(seed) + " threads " + std::to_string(threads));
        EXPECT_EQ(got, expected);
        SearchStats stats = top.stats();
        EXPECT_EQ(stats.parallel_edges, stats.evaluated_edges);
        // The serial reference does no parallel work, so this counter is checked on its own above
        // and cleared before the remaining fields are compared as a whole.
        stats.parallel_edges = 0;
        EXPECT_EQ(stats, serial.stats);
      }
    }
  }
}

// Paths are compared unsorted here, so thread timing must not influence the order in which they
// are delivered.
TEST(ParallelDfs, OrderIsTheSameOnEveryRun) {
  pool::ScopedPool scoped(4);
  const TestGraph graph = testing::random_graph(60, 200, 99);
  auto adapter = make_adapter(graph, testing::hashed_kernel(5));
  auto run_once = [&] {
    algo::RunOptions run = parallel_dfs(first_nodes(12));
    run.max_depth = 4;
    Top top = make_top(std::move(run));
    std::vector<testing::RefPath> got;
    while (true) {
      auto batch = top.next_batch(adapter, 5);
      EXPECT_TRUE(batch.ok());
      if (!batch.ok() || !batch->has_value()) break;
      for (const auto& path : **batch) got.push_back(testing::ref_path(path));
    }
    return got;
  };
  const auto first = run_once();
  // Without this check, runs that found nothing would compare equal and the test would prove
  // nothing.
  EXPECT_FALSE(first.empty());
  for (int repeat = 0; repeat < 5; ++repeat) EXPECT_EQ(run_once(), first);
}

}  // namespace
}  // namespace korvane::traversal::engine::cursor::parallel
