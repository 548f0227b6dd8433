// The pipelined run of a parallel depth-first search (`GraphCursor::drain`)
// against its reference, the lock-step loop of `next_batch`: the same paths in
// the same order, the same statistics, the same error.
#include "korvane/traversal/engine/pipelined_passes.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "engine_fixture.hpp"
#include "korvane/pool.hpp"
#include "korvane/traversal/engine/graph_cursor.hpp"
#include "korvane_test.hpp"
#include "reference_search.hpp"

namespace korvane::traversal::engine::cursor::parallel {
namespace {

using testing::TestGraph;
using Top = GraphCursor<uint64_t, NoPayload>;

// The runs below gather their passes' paths on the pool (the road a path
// type that can be made empty and moved into takes).
static_assert(std::is_default_constructible_v<GraphPath<uint64_t>> &&
              std::is_nothrow_move_assignable_v<GraphPath<uint64_t>>);

// Everything a run to completion shows.
struct Outcome {
  std::optional<std::string> error;
  std::vector<testing::RefPath> paths;
  std::vector<std::optional<std::vector<uint64_t>>> intermediate_states;
  SearchStats stats;
  friend bool operator==(const Outcome&, const Outcome&) = default;
};

Outcome outcome_of(const Top& top, Result<std::vector<GraphPath<uint64_t>>> result) {
  Outcome outcome;
  outcome.stats = top.stats();
  if (!result.ok()) {
    outcome.error = result.error().to_string();
    return outcome;
  }
  for (const auto& path : *result) {
    outcome.paths.push_back(testing::ref_path(path));
    outcome.intermediate_states.push_back(path.intermediate_states);
  }
  return outcome;
}

// The lock-step reference: every batch of `next_batch`, concatenated.
template <class Adapter>
Outcome lock_step(const Adapter& adapter, algo::RunOptions run, uint64_t batch_size) {
  auto top = Top::create(std::move(run));
  EXPECT_TRUE(top.ok());
  EXPECT_TRUE(top->is_parallel_dfs());
  return outcome_of(*top, drain_batches(*top, adapter, batch_size));
}

// The pipelined run; `rollbacks` counts the slices it took back.
template <class Adapter>
Outcome pipelined(const Adapter& adapter, algo::RunOptions run, uint64_t batch_size, uint64_t& rollbacks) {
  auto top = Top::create(std::move(run));
  EXPECT_TRUE(top.ok());
  EXPECT_TRUE(top->is_parallel_dfs());
  Outcome outcome = outcome_of(*top, top->drain(adapter, batch_size));
  const auto& coordinator = std::get<1>(top->variant());
  EXPECT_TRUE(coordinator.workers().empty()) << "drain closes the cursor";
  rollbacks += coordinator.rollbacks();
  return outcome;
}

// Deliberately unbalanced start nodes 0..15: start 0 leads into a dense
// region of 150 nodes searched to depth 7 (slices there end by the work
// budget, with few paths), start 9 into the same region more briefly, every
// fifth start (3, 8, 13) has no edge at all, and the others fan out to
// 4k + 1 leaves of their own. Workers thus finish in very different passes.
constexpr uint32_t kStarts = 16;
constexpr uint32_t kRegion = 150;
constexpr uint32_t kLeafBase = kStarts + kRegion;

TestGraph unbalanced_graph() {
  std::vector<std::pair<uint32_t, uint32_t>> pairs;
  uint64_t x = 88172645463325252ull;
  auto next = [&] {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    return x;
  };
  auto region_node = [&] { return kStarts + static_cast<uint32_t>(next() % kRegion); };
  for (int e = 0; e < 20; ++e) pairs.emplace_back(0, region_node());
  for (int e = 0; e < 600; ++e) pairs.emplace_back(region_node(), region_node());
  for (int e = 0; e < 3; ++e) pairs.emplace_back(9, region_node());
  uint32_t leaf = kLeafBase;
  for (uint32_t start = 1; start < kStarts; ++start) {
    if (start % 5 == 3 || start == 9) continue;
    for (uint32_t k = 0; k < 4 * start + 1; ++k) pairs.emplace_back(start, leaf++);
  }
  return TestGraph(leaf, pairs);
}

// Region edges mostly continue (1 in 16 stops, 3 in 16 are rejected); a leaf
// edge stops two times in three. Fails on edge `fail_edge` when given.
auto region_kernel(std::optional<uint32_t> fail_edge = std::nullopt) {
  return [fail_edge](uint64_t state, uint32_t, uint32_t to, uint32_t edge) -> Result<Transition<uint64_t>> {
    if (fail_edge.has_value() && edge == *fail_edge) return Error("kernel failed at edge " + std::to_string(edge));
    uint64_t h = (state * 0x9E3779B97F4A7C15ull) ^ (uint64_t{edge} * 0xC2B2AE3D27D4EB4Full);
    h ^= h >> 31;
    h *= 0xBF58476D1CE4E5B9ull;
    h ^= h >> 29;
    const uint64_t next = (state * 31 + edge + 1) % 1000003;
    if (to >= kLeafBase) return h % 3 == 0 ? Transition<uint64_t>::reject() : Transition<uint64_t>::stop(next);
    if (h % 16 == 0) return Transition<uint64_t>::stop(next);
    if (h % 16 < 4) return Transition<uint64_t>::reject();
    return Transition<uint64_t>::next(next);
  };
}

algo::RunOptions unbalanced_options(std::vector<uint64_t> starts, std::optional<uint64_t> max_paths) {
  algo::RunOptions run = testing::parallel_options(starts, algo::Strategy::Dfs);
  run.max_depth = 7;
  run.max_paths = max_paths;
  run.intermediate_states = true;
  return run;
}

TEST(PipelinedPasses, DrainEqualsTheLockStepLoop) {
  const TestGraph graph = unbalanced_graph();
  const std::vector<uint64_t> starts = testing::first_nodes(kStarts);
  uint64_t rollbacks = 0;
  for (size_t threads : {2, 3, 8}) {
    pool::ScopedPool scoped(threads);
    auto adapter = testing::make_adapter(graph, region_kernel());
    const Outcome whole = lock_step(adapter, unbalanced_options(starts, std::nullopt), 1024);
    ASSERT_FALSE(whole.error.has_value());
    ASSERT_GT(whole.stats.evaluated_edges, 3 * ADVANCE_WORK_BUDGET);
    const uint64_t total = whole.paths.size();
    for (std::optional<uint64_t> max_paths : {std::optional<uint64_t>(), std::optional<uint64_t>(64),
                                              std::optional<uint64_t>(100), std::optional<uint64_t>(total - 5)}) {
      for (uint64_t batch_size : {1, 7, 1024}) {
        SCOPED_TRACE(std::to_string(threads) + " threads, batch " + std::to_string(batch_size) + ", max_paths " +
                     (max_paths ? std::to_string(*max_paths) : "none"));
        const Outcome expected = lock_step(adapter, unbalanced_options(starts, max_paths), batch_size);
        EXPECT_EQ(pipelined(adapter, unbalanced_options(starts, max_paths), batch_size, rollbacks), expected);
      }
    }
  }
  // Whether a guess goes wrong depends on scheduling (the deterministic case
  // is the next test); shown for information.
  std::printf("slices taken back over the table: %llu\n", static_cast<unsigned long long>(rollbacks));
}

TEST(PipelinedPasses, DrainFailsAsTheLockStepLoopFails) {
  const TestGraph graph = unbalanced_graph();
  // The last leaf edge of start 15, the last start of its worker.
  const uint32_t late_edge = static_cast<uint32_t>(graph.edges.size()) - 1;
  std::vector<uint64_t> unknown_late = testing::first_nodes(kStarts);
  unknown_late.push_back(999);
  unknown_late.push_back(1);
  uint64_t rollbacks = 0;
  for (size_t threads : {2, 3, 8}) {
    pool::ScopedPool scoped(threads);
    auto failing = testing::make_adapter(graph, region_kernel(late_edge));
    auto plain = testing::make_adapter(graph, region_kernel());
    for (uint64_t batch_size : {1, 7, 1024}) {
      SCOPED_TRACE(std::to_string(threads) + " threads, batch " + std::to_string(batch_size));
      const Outcome kernel_error = lock_step(failing, unbalanced_options(testing::first_nodes(kStarts), {}), batch_size);
      EXPECT_EQ(kernel_error.error, "kernel failed at edge " + std::to_string(late_edge));
      EXPECT_EQ(pipelined(failing, unbalanced_options(testing::first_nodes(kStarts), {}), batch_size, rollbacks),
                kernel_error);
      const Outcome start_error = lock_step(plain, unbalanced_options(unknown_late, {}), batch_size);
      EXPECT_EQ(start_error.error, "unknown start node 999");
      EXPECT_EQ(pipelined(plain, unbalanced_options(unknown_late, {}), batch_size, rollbacks), start_error);
    }
    // A programming error in a task ends the run and reaches the caller.
    auto broken = testing::make_adapter(graph, [](uint64_t, uint32_t from, uint32_t, uint32_t)
                                                   -> Result<Transition<uint64_t>> {
      KV_CHECK(from != 12, "broken invariant in a kernel");
      return Transition<uint64_t>::stop(1);
    });
    auto top = Top::create(unbalanced_options(testing::first_nodes(kStarts), {}));
    ASSERT_OK(top);
    EXPECT_THROW((void)top->drain(broken, 7), ProgrammingError);
  }
}

// A rollback that every schedule must take: worker 3's only start has one
// edge whose evaluation waits until the other workers have run ahead into
// pass 1 (they cannot know yet that worker 3 finishes in pass 0). They guess
// a share of 1024 / 4 = 256 there and fill it from their 2000 leaves, but
// with worker 3 finished the true shares of pass 1 are 342, 341 and 341, so
// those slices must be taken back and run again.
TEST(PipelinedPasses, TakesBackSlicesRunAheadWithAWrongShare) {
  pool::ScopedPool scoped(4);
  std::vector<std::pair<uint32_t, uint32_t>> pairs;
  uint32_t leaf = 4;
  for (uint32_t start = 0; start < 3; ++start) {
    for (int k = 0; k < 2000; ++k) pairs.emplace_back(start, leaf++);
  }
  pairs.emplace_back(3, leaf++);
  const TestGraph graph(leaf, pairs);
  std::atomic<uint64_t> others_evaluated{0};
  std::atomic<bool> hold_worker_3{false};
  auto adapter = testing::make_adapter(graph, [&](uint64_t state, uint32_t from, uint32_t, uint32_t)
                                                  -> Result<Transition<uint64_t>> {
    if (from != 3) {
      others_evaluated.fetch_add(1);
    } else if (hold_worker_3.load()) {
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
      while (others_evaluated.load() <= 3 * 256 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::yield();
      }
    }
    return Transition<uint64_t>::stop(state + 1);
  });
  const algo::RunOptions run = testing::parallel_options(testing::first_nodes(4), algo::Strategy::Dfs);
  const Outcome expected = lock_step(adapter, run, 1024);
  others_evaluated = 0;
  hold_worker_3 = true;
  uint64_t rollbacks = 0;
  EXPECT_EQ(pipelined(adapter, run, 1024, rollbacks), expected);
  EXPECT_GT(others_evaluated.load(), 3 * 2000) << "slices were run again";
  EXPECT_GE(rollbacks, 1u);
}

// The serial search of the same options, as the oracle of both.
template <class Adapter>
Outcome serial(const Adapter& adapter, algo::RunOptions run) {
  run.parallel = false;
  auto top = Top::create(std::move(run));
  EXPECT_TRUE(top.ok());
  EXPECT_TRUE(top->is_serial());
  return outcome_of(*top, drain_batches(*top, adapter, 1024));
}

std::vector<testing::RefPath> sorted(std::vector<testing::RefPath> paths) {
  std::sort(paths.begin(), paths.end());
  return paths;
}

// Paths thousands of edges deep, so that every worker's active path spans
// several slices (each run ahead under a checkpoint): a chain of 9000 and a
// cycle of 5000 nodes with a leaf every 1000, searched from several starts
// per worker. The pipelined run equals the lock-step loop (paths, order,
// statistics, error); without a path limit both emit the serial search's
// paths with its counters, and a limit cuts them mid-chain. A kernel error
// deep in the chain fails all three alike.
TEST(PipelinedPasses, DeepPathsEqualTheLockStepLoopAndTheSerialSearch) {
  const testing::DeepGraph deep(9000, 5000, 1000);
  const std::vector<uint64_t> starts = {0, deep.cycle_start, 0, 5000, 0, deep.cycle_start + 3000, 7000, 0, 0, 17};
  auto plain = testing::make_adapter(deep.graph, deep.kernel());
  auto failing = testing::make_adapter(deep.graph, deep.kernel(deep.chain_edge(8500)));
  plain.recording = false;
  failing.recording = false;
  auto options = [&](uint64_t cap, std::optional<uint64_t> max_paths) {
    algo::RunOptions run = testing::parallel_options(starts, algo::Strategy::Dfs);
    run.max_visits_per_node = cap;
    run.max_paths = max_paths;
    return run;
  };
  uint64_t rollbacks = 0;
  for (uint64_t cap : {1, 2}) {
    const Outcome whole = serial(plain, options(cap, std::nullopt));
    ASSERT_FALSE(whole.error.has_value());
    ASSERT_GT(whole.stats.max_depth, ADVANCE_WORK_BUDGET);
    const Outcome serial_error = serial(failing, options(cap, std::nullopt));
    ASSERT_EQ(serial_error.error, "kernel failed at edge " + std::to_string(deep.chain_edge(8500)));
    for (size_t threads : {2, 3, 8}) {
      pool::ScopedPool scoped(threads);
      for (uint64_t batch_size : {1, 7, 1024}) {
        for (std::optional<uint64_t> max_paths : {std::optional<uint64_t>(), std::optional<uint64_t>(64),
                                                  std::optional<uint64_t>(whole.paths.size() - 10)}) {
          SCOPED_TRACE("cap " + std::to_string(cap) + ", " + std::to_string(threads) + " threads, batch " +
                       std::to_string(batch_size) + ", max_paths " + (max_paths ? std::to_string(*max_paths) : "none"));
          const Outcome expected = lock_step(plain, options(cap, max_paths), batch_size);
          EXPECT_EQ(pipelined(plain, options(cap, max_paths), batch_size, rollbacks), expected);
          ASSERT_FALSE(expected.error.has_value());
          if (!max_paths.has_value()) {
            EXPECT_EQ(sorted(expected.paths), sorted(whole.paths));
            SearchStats stats = expected.stats;
            EXPECT_EQ(stats.parallel_edges, stats.evaluated_edges);
            stats.parallel_edges = 0;
            EXPECT_EQ(stats, whole.stats);
            continue;
          }
          EXPECT_EQ(expected.paths.size(), *max_paths);
          const std::vector<testing::RefPath> all = sorted(whole.paths);
          for (const testing::RefPath& path : expected.paths) {
            EXPECT_TRUE(std::binary_search(all.begin(), all.end(), path));
          }
        }
        const Outcome expected_error = lock_step(failing, options(cap, std::nullopt), batch_size);
        EXPECT_EQ(expected_error.error, serial_error.error);
        EXPECT_EQ(pipelined(failing, options(cap, std::nullopt), batch_size, rollbacks), expected_error);
      }
    }
  }
  std::printf("slices taken back over the table: %llu\n", static_cast<unsigned long long>(rollbacks));
}

// A slice run ahead and taken back leaves no trace: restoring a checkpoint
// and going on gives what a cursor that never ran ahead gives, visit counts
// (with a cap above 1) included, also after a slice that failed to
// materialise a path.
TEST(PipelinedPasses, CheckpointRestoreEqualsNeverHavingRunAhead) {
  const TestGraph graph = testing::random_graph(30, 150, 7);
  auto adapter = testing::make_adapter(graph, testing::hashed_kernel(3));
  for (uint64_t cap : {1, 2}) {
    algo::RunOptions run = testing::options({0, 1, 2, 3, 4}, algo::Strategy::Dfs);
    run.max_visits_per_node = cap;
    run.max_depth = 6;
    run.intermediate_states = true;
    auto ahead = Cursor<uint64_t, NoPayload>::create(run);
    auto steady = Cursor<uint64_t, NoPayload>::create(run);
    ASSERT_OK(ahead);
    ASSERT_OK(steady);
    for (int slice = 0; slice < 3; ++slice) {
      ASSERT_OK(ahead->advance(adapter, 5));
      ASSERT_OK(steady->advance(adapter, 5));
    }
    ahead->begin_dfs_checkpoint();
    for (uint64_t share : {11, 2, 40}) ASSERT_OK(ahead->advance(adapter, share));
    auto failing = testing::make_adapter(graph, testing::hashed_kernel(3));
    failing.fail_materialize = true;
    EXPECT_FALSE(ahead->advance(failing, 5).ok());
    ahead->restore(ahead->end_dfs_checkpoint());
    EXPECT_EQ(ahead->stats(), steady->stats());
    while (!steady->finished()) {
      auto expected = steady->advance(adapter, 3);
      auto got = ahead->advance(adapter, 3);
      ASSERT_OK(expected);
      ASSERT_OK(got);
      EXPECT_EQ(testing::ref_paths(*got), testing::ref_paths(*expected)) << "cap " << cap;
    }
    EXPECT_TRUE(ahead->finished());
    EXPECT_EQ(ahead->stats(), steady->stats());
  }
}

}  // namespace
}  // namespace korvane::traversal::engine::cursor::parallel
