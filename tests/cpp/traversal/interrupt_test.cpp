// Interrupting a search through its interrupt check, in every form the
// top-level cursor takes: the check is asked on the calling thread only, a
// true answer ends the search with "search interrupted" (the cursor closed,
// the pool work stopped within a poll stride, a single edge when edges are
// slow), and a check that never answers true changes nothing.
#include "korvane/traversal/interrupt_check.hpp"

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "engine_fixture.hpp"
#include "korvane/pool.hpp"
#include "korvane/traversal/engine/drain.hpp"
#include "korvane/traversal/engine/graph_cursor.hpp"
#include "korvane/traversal/engine/interrupt_poll.hpp"
#include "korvane_test.hpp"
#include "reference_search.hpp"

namespace korvane::traversal::engine::cursor::parallel {
namespace {

using algo::Strategy;
using testing::TestGraph;
using Top = GraphCursor<uint64_t, NoPayload>;

// Answers true from its `stop_at`-th call on (never for none); records the
// calling threads and, at the first true answer, `progress()`.
class StopAfter final : public InterruptCheck {
 public:
  StopAfter(std::optional<int> stop_at, std::function<uint64_t()> progress)
      : stop_at_(stop_at), progress_(std::move(progress)) {}

  bool stop_requested() noexcept override {
    std::lock_guard<std::mutex> lock(mutex_);
    threads_.push_back(std::this_thread::get_id());
    if (!stop_at_.has_value() || static_cast<int>(threads_.size()) < *stop_at_) return false;
    if (!progress_at_stop_.has_value()) progress_at_stop_ = progress_();
    return true;
  }

  std::vector<std::thread::id> threads() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return threads_;
  }
  std::optional<uint64_t> progress_at_stop() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return progress_at_stop_;
  }

 private:
  const std::optional<int> stop_at_;
  const std::function<uint64_t()> progress_;
  mutable std::mutex mutex_;
  std::vector<std::thread::id> threads_;
  std::optional<uint64_t> progress_at_stop_;
};

// Every form of the top-level cursor, and how it is driven to the end.
struct Form {
  const char* name;
  Strategy strategy;
  bool parallel;
  bool drain;  // `drain` (the pipelined run for a parallel depth-first search), else the `next_batch` loop
  int variant;  // 0 serial, 1 parallel depth-first, 2 parallel breadth-first
};

const Form kForms[] = {
    {"serial depth-first", Strategy::Dfs, false, false, 0},
    {"serial breadth-first", Strategy::Bfs, false, false, 0},
    {"parallel depth-first passes", Strategy::Dfs, true, false, 1},
    {"parallel depth-first run to completion", Strategy::Dfs, true, true, 1},
    {"parallel breadth-first", Strategy::Bfs, true, false, 2},
};

constexpr size_t kThreads = 4;

// The complete directed graph on `nodes` nodes: its simple paths from one
// start are many (about (nodes - 1)! of them).
TestGraph complete_graph(uint32_t nodes) {
  std::vector<std::pair<uint32_t, uint32_t>> pairs;
  for (uint32_t from = 0; from < nodes; ++from) {
    for (uint32_t to = 0; to < nodes; ++to) {
      if (from != to) pairs.emplace_back(from, to);
    }
  }
  return TestGraph(nodes, pairs);
}

// An adapter whose kernel continues every path and never emits; each
// evaluation takes `edge_time` and is counted in `evaluated`.
auto counting_adapter(const TestGraph& graph, std::atomic<uint64_t>& evaluated, std::chrono::milliseconds edge_time) {
  return testing::make_adapter(graph, [&evaluated, edge_time](uint64_t state, uint32_t, uint32_t, uint32_t) {
    evaluated.fetch_add(1, std::memory_order_relaxed);
    if (edge_time.count() > 0) std::this_thread::sleep_for(edge_time);
    return Result<Transition<uint64_t>>(Transition<uint64_t>::next(state + 1));
  });
}

// A search of `form` that asks `check`: depth-first from the first 2T
// nodes, breadth-first from node 0.
Result<Top> interrupted_search(const Form& form, InterruptCheck& check) {
  algo::RunOptions run = testing::options(
      form.strategy == Strategy::Dfs ? testing::first_nodes(2 * kThreads) : std::vector<uint64_t>{0}, form.strategy);
  run.parallel = form.parallel;
  run.interrupt = &check;
  return Top::create(std::move(run));
}

template <class Adapter>
Result<std::vector<GraphPath<uint64_t>>> run_form(const Form& form, Top& top, const Adapter& adapter) {
  EXPECT_EQ(static_cast<int>(top.variant().index()), form.variant) << form.name;
  return form.drain ? top.drain(adapter, 1024) : drain_batches(top, adapter, 1024);
}

TEST(Interrupt, EveryFormStopsWhenItsCheckAsksAndClosesItsCursor) {
  pool::ScopedPool scoped(kThreads);
  // Depth-first from 2T starts of K10, breadth-first from one: seconds of
  // work with a continuing kernel that never emits.
  const TestGraph graph = complete_graph(10);
  std::atomic<uint64_t> evaluated{0};
  auto adapter = counting_adapter(graph, evaluated, std::chrono::milliseconds(0));
  for (const Form& form : kForms) {
    SCOPED_TRACE(form.name);
    evaluated = 0;
    auto check = std::make_unique<StopAfter>(3, [&] { return evaluated.load(); });
    ASSERT_OK_AND_ASSIGN(Top top, interrupted_search(form, *check));

    EXPECT_ERROR(run_form(form, top, adapter), "search interrupted");
    const std::vector<std::thread::id> threads = check->threads();
    EXPECT_EQ(threads.size(), 3u);
    EXPECT_EQ(threads, std::vector<std::thread::id>(threads.size(), std::this_thread::get_id()));
    // Nothing runs after the stop, except that pool tasks each end the
    // stride of their poll.
    ASSERT_TRUE(check->progress_at_stop().has_value());
    const uint64_t after_stop = evaluated.load() - *check->progress_at_stop();
    EXPECT_LE(after_stop, form.parallel ? kThreads * INTERRUPT_POLL_MAX_STRIDE : 0);
    // Closed: the next request answers exhausted.
    ASSERT_OK_AND_ASSIGN(auto next, top.next_batch(adapter, 1024));
    EXPECT_FALSE(next.has_value());
  }
}

TEST(Interrupt, SlowEdgesStopWithinAnEdgeOfEachThread) {
  pool::ScopedPool scoped(kThreads);
  // 2T starts, each with 9000 edges to leaves: a depth-first worker's slice
  // and a breadth-first step (8192 edges of the first start) are long.
  const TestGraph graph = testing::starts_with_leaves(2 * kThreads, 9000);
  std::atomic<uint64_t> evaluated{0};
  auto adapter = counting_adapter(graph, evaluated, std::chrono::milliseconds(2));
  for (const Form& form : kForms) {
    SCOPED_TRACE(form.name);
    evaluated = 0;
    auto check = std::make_unique<StopAfter>(3, [&] { return evaluated.load(); });
    ASSERT_OK_AND_ASSIGN(Top top, interrupted_search(form, *check));

    EXPECT_ERROR(run_form(form, top, adapter), "search interrupted");
    EXPECT_EQ(check->threads().size(), 3u);
    // The check was asked while slices and steps ran, not only between
    // them: a serial search asks after every slow edge, and a parallel one
    // stops far sooner than a slice's budget of edges (a few dozen edges
    // here; a generous bound, not a speed claim).
    EXPECT_LE(evaluated.load(), form.parallel ? ADVANCE_WORK_BUDGET / 4 : 3);
    // Each thread ends the edge it is on, and may have begun one more
    // before the stop reached it.
    ASSERT_TRUE(check->progress_at_stop().has_value());
    const uint64_t after_stop = evaluated.load() - *check->progress_at_stop();
    EXPECT_LE(after_stop, form.parallel ? kThreads : 0);
  }
}

TEST(Interrupt, ACheckThatNeverStopsChangesNothing) {
  pool::ScopedPool scoped(kThreads);
  const TestGraph graph = testing::random_graph(400, 3000, 19);
  auto adapter = testing::make_adapter(graph, testing::hashed_kernel(5));
  for (const Form& form : kForms) {
    SCOPED_TRACE(form.name);
    auto options = [&] {
      algo::RunOptions run = testing::options(testing::first_nodes(2 * kThreads), form.strategy);
      run.parallel = form.parallel;
      run.max_depth = 5;
      return run;
    };
    ASSERT_OK_AND_ASSIGN(Top plain, Top::create(options()));
    ASSERT_OK_AND_ASSIGN(const std::vector<GraphPath<uint64_t>> expected, run_form(form, plain, adapter));
    ASSERT_FALSE(expected.empty());

    auto check = std::make_unique<StopAfter>(std::nullopt, [] { return uint64_t{0}; });
    algo::RunOptions run = options();
    run.interrupt = check.get();
    ASSERT_OK_AND_ASSIGN(Top checked, Top::create(std::move(run)));
    ASSERT_OK_AND_ASSIGN(const std::vector<GraphPath<uint64_t>> paths, run_form(form, checked, adapter));
    EXPECT_EQ(testing::ref_paths(paths), testing::ref_paths(expected));
    EXPECT_EQ(checked.stats(), plain.stats());
    // A run to completion may end before its first poll; the others ask
    // before their first piece of work.
    if (!form.drain) {
      EXPECT_FALSE(check->threads().empty());
    }
  }
}

}  // namespace
}  // namespace korvane::traversal::engine::cursor::parallel
