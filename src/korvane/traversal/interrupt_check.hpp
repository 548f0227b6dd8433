// `InterruptCheck`: the hook through which the caller of a search can stop it
// while it runs (the binding layer's hook runs the interpreter's pending
// signal handlers, so that Ctrl-C stops a search).
//
// A search is given the hook with its options (`RunOptions::interrupt`; none
// means the search is never interrupted) and asks it, on the thread that
// runs the search call and holding no lock of the engine, between two pieces
// of work:
//   - before every work slice of a serial cursor (`next_batch`);
//   - before every pass of a parallel depth-first search, and every
//     INTERRUPT_POLL_INTERVAL while the calling thread waits for one run to
//     completion on the pool;
//   - before every step of a parallel breadth-first search.
// Pool tasks never ask it. Once it has answered true the search stops:
// outstanding pool work ends at its next slice, the paths found so far are
// released, and the search fails with `interrupted()` (a cursor closes itself
// as on any error). An answer of false lets the search go on unchanged.
//
// Thread safety: `stop_requested` is only called on the thread of the search
// call, never concurrently, and must not throw.
#pragma once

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

// Whether `check` is given and asks the search to stop.
inline bool stop_requested(InterruptCheck* check) {
  return check != nullptr && check->stop_requested();
}

// The error of a search that its interrupt check stopped.
Error interrupted();

}  // namespace korvane::traversal
