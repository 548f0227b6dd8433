// The process-wide worker pool that parallel searches run on.
//
// The pool is one oneTBB task arena. Its thread count T is the arena's
// concurrency: the number of threads that may run the pool's tasks at once,
// the thread that enters the pool (and waits for its tasks) included. The
// parallel searches size their work by T (one worker cursor per thread, about
// T chunks per step), so T is a logical number: a search's result depends on
// T, never on how many threads the operating system actually grants.
//
// The pool is built once per process (`build_global`) and never changes size.
// Work submitted before any pool was built creates one with the machine's
// available parallelism. Tests may replace the pool for a scope
// (`ScopedPool`) to check results for several thread counts.
//
// Every worker thread of a pool is prepared (`prepare_thread`) when it first
// enters the pool's arena (for the process-wide pool, while it is built), so
// that a task that throws later, bad_alloc included, does not need memory for
// the thread's exception state at that moment.
//
// Thread safety: all functions may be called from any thread. A ScopedPool
// must not be created or destroyed while a search runs.
#pragma once

#include <cstddef>
#include <memory>

#include <tbb/global_control.h>
#include <tbb/task_arena.h>

namespace korvane::pool {

namespace detail {
struct Pool;
}  // namespace detail

// The machine's available parallelism (CPU affinity and cgroup CPU quota
// respected), or 1 when it cannot be determined.
size_t available_parallelism();

// Builds the process-wide pool with `threads` threads (at least 1) and waits,
// for a bounded time, until its threads have started. Returns false, changing
// nothing, when a pool already exists.
bool build_global(size_t threads);

// The current pool's thread count.
size_t thread_count();

// Gives the calling thread its C++ exception state (thread-local data of the
// C++ runtime, allocated on first use). Without it, the first exception
// thrown on a thread allocates that data, and when memory is exhausted the
// C loader ends the whole process instead of the throw failing. Called on
// the pool's worker threads and on the helper threads of watched runs
// (parallel.hpp) as they start.
void prepare_thread() noexcept;

// The current pool's arena; parallel work runs inside `arena().execute(...)`.
tbb::task_arena& arena();

// Replaces the current pool with one of `threads` threads until destroyed.
// Its threads run at once also where the machine has fewer cores: meanwhile
// the pool library may start as many threads as the scoped pool has.
class ScopedPool {
 public:
  explicit ScopedPool(size_t threads);
  ~ScopedPool();
  ScopedPool(const ScopedPool&) = delete;
  ScopedPool& operator=(const ScopedPool&) = delete;

 private:
  // Raises the pool library's thread limit (by default the machine's cores)
  // to the pool's size where it is lower; none where it is not.
  std::unique_ptr<tbb::global_control> allowed_;
  std::unique_ptr<detail::Pool> pool_;
  detail::Pool* previous_;
};

}  // namespace korvane::pool
