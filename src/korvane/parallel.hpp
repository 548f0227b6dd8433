// Fork/join on the process-wide worker pool.
//
// `parallel_map(count, body)` runs body(0) .. body(count - 1) as separate
// tasks on the pool and returns when all have ended. Every index runs exactly
// once; results belong in slots indexed by the task, so nothing depends on
// scheduling. An exception thrown by a task (a programming error) reaches the
// caller once the map has ended.
//
// `for_chunks(count, grain, body)` calls body(begin, end) over disjoint
// ranges of at most `grain` items covering [0, count): on the calling thread
// alone when the work is small or the pool has one thread, otherwise one task
// per range through `parallel_map`. Bodies must not depend on which ranges
// run together.
//
// `run_task_group(start)` enters the pool, calls start(group) on the calling
// thread and waits until every task of the `TaskGroup` has ended, tasks that
// other tasks spawned while it waited included. A task that spawns further
// tasks (`TaskGroup::run`) never waits for them; the calling thread runs
// tasks of the pool while it waits. An exception thrown by a task cancels
// the group's tasks that have not started and reaches the caller once the
// others have ended.
//
// `run_task_group_watched(start, watch, interval)` is `run_task_group(start)`
// run by a helper thread in the calling thread's place (so the pool keeps its
// thread count), while the calling thread calls watch() every `interval`
// until the group has ended: a caller that must react to something while a
// long group runs (a search polling for an interrupt) stays free to, and
// `watch` never runs inside a task; it may, for example, tell the tasks to
// end early. An exception of the group reaches the caller as above. Helper
// threads are kept for later calls (as many as such calls ran at once). When
// no helper is idle and the system refuses a new thread (its address space
// or thread limit reached), the call runs nothing and answers false; the
// next call tries again.
//
// `map_tasks(count, body)` is the starter of `parallel_map`: it spawns
// body(0) .. body(count - 1) as tasks of the group it is given.
//
// Every task is built before it is spawned, and every fork and join is
// announced to ThreadSanitizer when it is on: the
// pool's own library is not instrumented, so without the announcements the
// sanitizer would not see that what the caller wrote before the fork is
// visible to the tasks and what the tasks wrote is visible after the join.
//
// Thread safety: all four may be called from any thread, and
// `TaskGroup::run` from the starter or the group's tasks; a body runs
// concurrently with the other tasks of its loop, so it writes only its own
// slots (or atomics, or under a lock).
#pragma once

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <functional>
#include <utility>
#include <vector>

#include <tbb/task_group.h>

#include "korvane/pool.hpp"

#if defined(__SANITIZE_THREAD__)
#define KORVANE_TSAN_ANNOTATIONS 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define KORVANE_TSAN_ANNOTATIONS 1
#endif
#endif

#if defined(KORVANE_TSAN_ANNOTATIONS)
extern "C" void __tsan_acquire(void* addr);
extern "C" void __tsan_release(void* addr);
#endif

namespace korvane::parallel {

// Below this many items a chunked loop runs serially.
inline constexpr size_t kMinParallelItems = size_t{1} << 15;

namespace detail {

// The sanitizer's synchronisation objects of every fork and join. They are
// process-wide so that a task can acquire the fork before it reads anything
// of its own closure; sharing them between maps only adds ordering.
inline char fork_token;
inline char join_token;

inline void happens_before([[maybe_unused]] char* token) {
#if defined(KORVANE_TSAN_ANNOTATIONS)
  __tsan_release(token);
#endif
}

inline void happens_after([[maybe_unused]] char* token) {
#if defined(KORVANE_TSAN_ANNOTATIONS)
  __tsan_acquire(token);
#endif
}

}  // namespace detail

class TaskGroup {
 public:
  TaskGroup(const TaskGroup&) = delete;
  TaskGroup& operator=(const TaskGroup&) = delete;

  // Spawns `task` (a callable without arguments); may be called from the
  // group's own tasks.
  template <class Task>
  void run(Task&& task) {
    tbb::task_handle handle = group_.defer([task = std::forward<Task>(task)] {
      detail::happens_after(&detail::fork_token);
      task();
      detail::happens_before(&detail::join_token);
    });
    detail::happens_before(&detail::fork_token);
    group_.run(std::move(handle));
  }

 private:
  TaskGroup() = default;
  template <class Start>
  friend void run_task_group(Start&& start);

  tbb::task_group group_;
};

template <class Start>
void run_task_group(Start&& start) {
  pool::arena().execute([&] {
    TaskGroup group;
    start(group);
    group.group_.wait();
  });
  detail::happens_after(&detail::join_token);
}

// Not a template, so that its callers' code stays small: one type-erased
// call per group costs nothing that matters. `watch` must not throw. False,
// with nothing run, when no helper thread could be had.
[[nodiscard]] bool run_task_group_watched(const std::function<void(TaskGroup&)>& start,
                                          const std::function<void()>& watch, std::chrono::milliseconds interval);

// `body` is borrowed: it must outlive the group.
template <class Body>
auto map_tasks(size_t count, Body& body) {
  return [count, &body](TaskGroup& group) {
    for (size_t index = 0; index < count; ++index) group.run([&body, index] { body(index); });
  };
}

template <class Body>
void parallel_map(size_t count, Body&& body) {
  run_task_group(map_tasks(count, body));
}

template <class Body>
void for_chunks(size_t count, size_t grain, Body&& body) {
  if (count == 0) return;
  if (count < kMinParallelItems || count <= grain || pool::thread_count() <= 1) {
    body(size_t{0}, count);
    return;
  }
  const size_t chunks = (count + grain - 1) / grain;
  parallel_map(chunks, [&](size_t chunk) { body(chunk * grain, std::min(count, (chunk + 1) * grain)); });
}

}  // namespace korvane::parallel
