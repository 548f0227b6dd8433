// `InterruptCheck`: the hook through which the caller of a search can stop it
// while it runs (the binding layer's hook runs the interpreter's pending
// signal handlers, so that Ctrl-C stops a search).
//
// A search is given the hook with its options (`RunOptions::interrupt`; none
// means the search is never interrupted) and asks it on the thread that runs
// the search call, holding no lock of the engine:
//   - while a work slice of a serial cursor runs, about every
//     INTERRUPT_POLL_STRIDE_TIME of work and at least after every
//     INTERRUPT_POLL_MAX_STRIDE units of it (engine/interrupt_poll.hpp), and
//     before every slice that a request runs;
//   - before every pass of a parallel depth-first search and every step of a
//     parallel breadth-first search, and every INTERRUPT_POLL_INTERVAL while
//     the calling thread waits for pool work that is watched
//     (engine/pool_work.hpp).
// Pool tasks never ask it: they ask the search's `StopFlag` at the same pace
// as a slice asks its check, and the calling thread raises that flag once
// the check has answered true. Once it has, the search stops: pool work ends
// within a poll stride, the paths found so far are released, and the search
// fails with `interrupted()` (a cursor closes itself as on any error). An
// answer of false lets the search go on unchanged.
//
// Thread safety: the caller's check is only asked on the thread of the
// search call, never concurrently, and must not throw. A `StopFlag` may be
// raised and asked from any thread.
#pragma once

#include <atomic>
#include <chrono>

#include "korvane/error.hpp"

namespace korvane::traversal {

// How often a thread that waits for a search on the pool asks its hook.
inline constexpr std::chrono::milliseconds INTERRUPT_POLL_INTERVAL{10};

class InterruptCheck {
 public:
  virtual ~InterruptCheck() = default;

  // Whether the search must stop now.
  virtual bool stop_requested() noexcept = 0;
};

// The check of a search's pool tasks: answers true once `raise` was called.
class StopFlag final : public InterruptCheck {
 public:
  bool stop_requested() noexcept override { return raised_.load(std::memory_order_relaxed); }
  void raise() noexcept { raised_.store(true, std::memory_order_relaxed); }

 private:
  std::atomic<bool> raised_{false};
};

// Whether `check` is given and asks the search to stop.
inline bool stop_requested(InterruptCheck* check) {
  return check != nullptr && check->stop_requested();
}

// The error of a search that its interrupt check stopped.
Error interrupted();

}  // namespace korvane::traversal
