// Chunked parallel loops on the worker pool for graph construction.
//
// `for_chunks(count, grain, body)` calls body(begin, end) over disjoint
// ranges covering [0, count): on the calling thread alone when the work is
// small or the pool has one thread, otherwise on the pool. `for_each_index`
// runs body(i) for i in [0, count) as one task each. Bodies must not depend
// on which ranges run together. Both return when all work has ended.
//
// The fork and the join are announced to ThreadSanitizer when it is on: the
// pool's library is not instrumented, so without the announcements the
// sanitizer would not see that what the caller wrote before a loop is
// visible to its tasks, and what the tasks wrote is visible afterwards.
#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

#include <tbb/task_group.h>

#include "korvane/pool.hpp"

#if defined(__SANITIZE_THREAD__)
#define KORVANE_GRAPH_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define KORVANE_GRAPH_TSAN 1
#endif
#endif

#if defined(KORVANE_GRAPH_TSAN)
extern "C" void __tsan_acquire(void* addr);
extern "C" void __tsan_release(void* addr);
#endif

namespace korvane::graph::parallel {

// Below this many items a loop runs serially.
inline constexpr size_t kMinParallelItems = size_t{1} << 15;

namespace detail {

inline char fork_token;
inline char join_token;

inline void release([[maybe_unused]] char* token) {
#if defined(KORVANE_GRAPH_TSAN)
  __tsan_release(token);
#endif
}

inline void acquire([[maybe_unused]] char* token) {
#if defined(KORVANE_GRAPH_TSAN)
  __tsan_acquire(token);
#endif
}

}  // namespace detail

// Runs body(0) .. body(count - 1) as separate tasks on the pool. All tasks
// are built on the calling thread before the first one starts.
template <class Body>
void for_each_index(size_t count, const Body& body) {
  pool::arena().execute([&] {
    tbb::task_group group;
    std::vector<tbb::task_handle> tasks;
    tasks.reserve(count);
    for (size_t index = 0; index < count; ++index) {
      tasks.push_back(group.defer([&body, index] {
        detail::acquire(&detail::fork_token);
        body(index);
        detail::release(&detail::join_token);
      }));
    }
    detail::release(&detail::fork_token);
    for (tbb::task_handle& task : tasks) group.run(std::move(task));
    group.wait();
  });
  detail::acquire(&detail::join_token);
}

template <class Body>
void for_chunks(size_t count, size_t grain, const Body& body) {
  if (count == 0) return;
  if (count < kMinParallelItems || count <= grain || pool::thread_count() <= 1) {
    body(size_t{0}, count);
    return;
  }
  const size_t chunks = (count + grain - 1) / grain;
  for_each_index(chunks, [&](size_t chunk) { body(chunk * grain, std::min(count, (chunk + 1) * grain)); });
}

}  // namespace korvane::graph::parallel
