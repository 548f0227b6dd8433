// `PoolWork`: how a parallel search hands its pieces of work (a depth-first
// pass, a breadth-first step, a pipelined run to completion) to the worker
// pool so that they can still be interrupted.
//
// The pool's tasks may not ask the search's interrupt check (only the thread
// of the search call may), and a calling thread that enters the pool is busy
// there until the piece ends. So a piece is *watched*: a helper thread enters
// the pool in the caller's place (parallel.hpp) while the caller asks the
// check every INTERRUPT_POLL_INTERVAL. Once the check answers true, the
// caller raises `stop()`, the check of the pool's tasks (their work asks it
// at the pace of an `InterruptPoll`), and the piece ends early; `stopped`
// then says that its results are to be dropped, and the search fails with
// `interrupted()`.
//
// Handing a piece to a helper costs some microseconds, more than a short
// piece takes, so `run` watches a piece only when it may be long: the first
// piece of the search, and every piece after one that took WATCH_AFTER or
// longer. A piece much longer than the one before it can thus run unwatched;
// the search asks its check again before its next piece. When no helper
// thread can be had (the system refuses a new thread), the piece runs
// unwatched too: its result is the same, only an interrupt waits for its
// end. `run_watched` always watches, or answers false without running
// anything.
//
// Without an interrupt check nothing is watched or asked, and `stop()` is
// none.
//
// Thread safety: used by the thread of the search call; the pool's tasks
// only ask `stop()`, which may be asked from any thread.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <utility>

#include "korvane/parallel.hpp"
#include "korvane/traversal/interrupt_check.hpp"

namespace korvane::traversal::engine {

// A piece of pool work that took this long or longer has the next watched.
inline constexpr std::chrono::milliseconds WATCH_AFTER{2};

class PoolWork {
 public:
  using Clock = std::chrono::steady_clock;

  // `check`: the search's interrupt check (borrowed; none: never asked).
  explicit PoolWork(InterruptCheck* check)
      : check_(check), stop_(check != nullptr ? std::make_unique<StopFlag>() : nullptr) {}
  PoolWork(PoolWork&&) noexcept = default;
  PoolWork& operator=(PoolWork&&) noexcept = default;

  // The check of the pool's tasks (none without an interrupt check). Its
  // address stays the same when the PoolWork moves.
  InterruptCheck* stop() const { return stop_.get(); }
  // The search's own check, for the calling thread.
  InterruptCheck* check() const { return check_; }
  // The check answered true while a piece was watched.
  bool stopped() const { return stop_ != nullptr && stop_->stop_requested(); }
  // `run` will watch the next piece, if a helper thread can be had: only
  // then may `stop()` be raised while it runs.
  bool watches_next() const { return check_ != nullptr && watch_next_; }

  // Runs start(group) on the pool as `run_task_group` does, watched when it
  // may be long (see above).
  template <class Start>
  void run(Start&& start) {
    if (check_ == nullptr) {
      korvane::parallel::run_task_group(start);
      return;
    }
    const Clock::time_point began = Clock::now();
    if (!watches_next() || !run_watched(start, [] {})) korvane::parallel::run_task_group(start);
    watch_next_ = Clock::now() - began >= WATCH_AFTER;
  }

  // `run` of the tasks body(0) .. body(count - 1), as `parallel_map`.
  template <class Body>
  void map(size_t count, Body&& body) {
    run(korvane::parallel::map_tasks(count, body));
  }

  // Runs start(group) on the pool, watched; when the check answers true,
  // `on_stop()` is called on the calling thread before `stop()` is raised.
  // False, having run nothing, when no helper thread can be had. Needs an
  // interrupt check.
  template <class Start, class OnStop>
  bool run_watched(Start&& start, OnStop&& on_stop) {
    return korvane::parallel::run_task_group_watched(
        start,
        [&] {
          if (stop_->stop_requested() || !check_->stop_requested()) return;
          on_stop();
          stop_->raise();
        },
        INTERRUPT_POLL_INTERVAL);
  }

 private:
  InterruptCheck* check_;
  std::unique_ptr<StopFlag> stop_;
  bool watch_next_ = true;
};

}  // namespace korvane::traversal::engine
