#include "korvane/pool.hpp"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <exception>
#include <fstream>
#include <mutex>
#include <thread>
#include <vector>

#include <tbb/parallel_for.h>
#include <tbb/task_scheduler_observer.h>

namespace korvane::pool {

namespace detail {

// Prepares each worker thread of its arena when it enters. A thread that
// enters the arena to wait for its work is not the pool's and is left as it
// is.
class ThreadPreparer final : public tbb::task_scheduler_observer {
 public:
  explicit ThreadPreparer(tbb::task_arena& arena) : tbb::task_scheduler_observer(arena) { observe(true); }
  ~ThreadPreparer() override { observe(false); }
  void on_scheduler_entry(bool is_worker) override {
    if (is_worker) prepare_thread();
  }
};

struct Pool {
  explicit Pool(size_t threads)
      : thread_count(std::max<size_t>(threads, 1)),
        arena(static_cast<int>(thread_count), 1),
        preparer((arena.initialize(), arena)) {}
  size_t thread_count;
  tbb::task_arena arena;
  ThreadPreparer preparer;
};

}  // namespace detail

namespace {

using detail::Pool;

std::mutex g_mutex;
Pool* g_global = nullptr;                   // built once, never freed
std::atomic<Pool*> g_current{nullptr};      // the global pool or a test's ScopedPool

// cgroup v2 CPU quota ("max 100000" or "200000 100000"), rounded up.
size_t cgroup_cpu_limit() {
  std::ifstream file("/sys/fs/cgroup/cpu.max");
  std::string quota;
  std::string period;
  if (!(file >> quota >> period) || quota == "max") {
    return 0;
  }
  try {
    const double q = std::stod(quota);
    const double p = std::stod(period);
    if (q <= 0 || p <= 0) return 0;
    return std::max<size_t>(1, static_cast<size_t>((q + p - 1) / p));
  } catch (...) {
    return 0;
  }
}

// Runs one task per thread slot and returns once every slot has a distinct
// thread in it or a deadline has passed, so a pool that was granted fewer
// threads than it asked for never blocks its builder.
void wait_for_threads(Pool& pool) {
  const auto slots = static_cast<int>(pool.thread_count);
  if (slots <= 1) return;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
  std::vector<std::atomic<bool>> seen(static_cast<size_t>(slots) + 1);
  std::atomic<int> distinct{0};
  std::atomic<bool> give_up{false};
  pool.arena.execute([&] {
    tbb::parallel_for(0, slots, 1, [&](int) {
      const int index = tbb::this_task_arena::current_thread_index();
      if (index >= 0 && index <= slots && !seen[static_cast<size_t>(index)].exchange(true)) {
        distinct.fetch_add(1);
      }
      while (distinct.load() < slots && !give_up.load()) {
        if (std::chrono::steady_clock::now() >= deadline) {
          give_up.store(true);
          break;
        }
        std::this_thread::yield();
      }
    });
  });
}

Pool& current() {
  Pool* pool = g_current.load(std::memory_order_acquire);
  if (pool != nullptr) return *pool;
  std::lock_guard<std::mutex> lock(g_mutex);
  if (g_global == nullptr) {
    g_global = new Pool(available_parallelism());
    g_current.store(g_global, std::memory_order_release);
  }
  return *g_current.load(std::memory_order_acquire);
}

}  // namespace

size_t available_parallelism() {
  size_t count = 0;
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    count = static_cast<size_t>(CPU_COUNT(&set));
  }
  if (count == 0) {
    count = std::thread::hardware_concurrency();
  }
  if (const size_t quota = cgroup_cpu_limit(); quota != 0 && count != 0) {
    count = std::min(count, quota);
  }
  return count == 0 ? 1 : count;
}

bool build_global(size_t threads) {
  Pool* built = nullptr;
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    if (g_global != nullptr) return false;
    g_global = built = new Pool(threads);
    Pool* expected = nullptr;
    g_current.compare_exchange_strong(expected, g_global);
  }
  wait_for_threads(*built);
  return true;
}

size_t thread_count() { return current().thread_count; }

void prepare_thread() noexcept {
  // Reads the thread's exception state, which makes the C++ runtime
  // allocate it; the read is kept (the function is declared pure, so its
  // unused result would be dropped with the call).
  volatile const int uncaught = std::uncaught_exceptions();
  static_cast<void>(uncaught);
}

tbb::task_arena& arena() { return current().arena; }

ScopedPool::ScopedPool(size_t threads) {
  const size_t allowed = tbb::global_control::active_value(tbb::global_control::max_allowed_parallelism);
  if (threads > allowed) {
    allowed_ = std::make_unique<tbb::global_control>(tbb::global_control::max_allowed_parallelism, threads);
  }
  pool_ = std::make_unique<Pool>(threads);
  current();  // make sure a global pool exists to return to
  previous_ = g_current.exchange(pool_.get());
}

ScopedPool::~ScopedPool() { g_current.store(previous_); }

}  // namespace korvane::pool
