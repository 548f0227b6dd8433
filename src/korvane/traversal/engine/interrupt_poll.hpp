// `InterruptPoll`: when a search's work stops to ask its interrupt check.
//
// Work is counted in units (an edge looked at, an entry finished), and what a
// unit costs ranges from nanoseconds (a native kernel comparing two numbers)
// to many milliseconds (a kernel that sorts a long list on every edge). So
// the check is asked after a number of units, the stride, that adapts to the
// time units take. At every ask the steady clock is read (tens of
// nanoseconds), and the next stride is the last one doubled when it took
// less than half of INTERRUPT_POLL_STRIDE_TIME, or scaled down to what would
// have taken INTERRUPT_POLL_STRIDE_TIME when it took longer than that; never
// below 1 nor above INTERRUPT_POLL_MAX_STRIDE. The first stride is given
// (1 unless the owner knows better).
//
// So while units cost about what the units before them cost, the check is
// asked about every INTERRUPT_POLL_STRIDE_TIME, or after every unit when a
// single unit takes longer; units far slower than those before them can run
// for the rest of a stride (at most INTERRUPT_POLL_MAX_STRIDE units) before
// the check is asked. Time spent away from the work (between two slices, say)
// counts as if it were work: it only makes the next stride shorter.
//
// The owner counts its units with `spent` and runs no more than `units_left`
// units before it does (a walk over edges is cut there); `count` records
// units without asking, for work that stops before its stride is done.
// Without a check nothing is ever asked and `units_left` is unbounded.
//
// Thread safety: used by one thread at a time; the check is asked on that
// thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <limits>

#include "korvane/traversal/interrupt_check.hpp"

namespace korvane::traversal::engine {

// About how long the work between two asks of the interrupt check takes.
inline constexpr std::chrono::microseconds INTERRUPT_POLL_STRIDE_TIME{1000};
// The most units between two asks.
inline constexpr uint64_t INTERRUPT_POLL_MAX_STRIDE = 8192;

class InterruptPoll {
 public:
  using Clock = std::chrono::steady_clock;

  // Never asks anything.
  InterruptPoll() = default;
  // Asks `check` (none: never asks) after the first `first_stride` units.
  explicit InterruptPoll(InterruptCheck* check, uint64_t first_stride = 1);

  // Units that may run before `spent` is told of them (at least 1).
  uint64_t units_left() const { return left_; }
  // The current stride.
  uint64_t stride() const { return stride_; }
  // The check has been asked, so the stride is measured, not given.
  bool asked() const { return asked_; }

  // Counts `units` done (no more than `units_left`); once the stride is done,
  // asks the check and starts the next stride. True when the check answered
  // that the work must stop.
  bool spent(uint64_t units) {
    if (units < left_) [[likely]] {
      left_ -= units;
      return false;
    }
    return ask();
  }

  // Counts `units` done without asking; a stride done this way is asked
  // for after the next unit.
  void count(uint64_t units) { left_ = units < left_ ? left_ - units : 1; }

 private:
  [[gnu::cold]] bool ask();

  InterruptCheck* check_ = nullptr;
  uint64_t left_ = std::numeric_limits<uint64_t>::max();
  uint64_t stride_ = 1;
  bool asked_ = false;
  Clock::time_point stride_began_;
};

}  // namespace korvane::traversal::engine
