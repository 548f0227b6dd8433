// `SliceUnits`: the unit count of one work slice of a serial cursor.
//
// A slice ends once it has spent ADVANCE_WORK_BUDGET units. On the way it
// stops at the end of each stride of its cursor's `InterruptPoll` to ask the
// interrupt check: the slice runs work while `reached` is false, never more
// than `room` units at a time (a walk over edges is cut there), adds what it
// spent with `add`, and once `reached` is true calls `at_mark`, which asks
// the check if a stride is done (an interrupt is its error) and says whether
// the budget is spent. So a slice does its work in the same order and ends
// at the same point whatever the poll does; without a check, the only mark
// is the budget. The units a slice spends after its last mark are counted
// into the poll when it ends, however it ends.
//
// The walks keep only the room left before the next mark in a register; the
// units spent are derived from it at the marks.
//
// Thread safety: used by the thread that runs the slice.
#pragma once

#include <algorithm>
#include <cstdint>

#include "korvane/error.hpp"
#include "korvane/traversal/engine/interrupt_poll.hpp"
#include "korvane/traversal/engine/path_arena.hpp"
#include "korvane/traversal/interrupt_check.hpp"

namespace korvane::traversal::engine::cursor {

class SliceUnits {
 public:
  explicit SliceUnits(InterruptPoll& poll) : poll_(poll) { set_mark(0); }
  ~SliceUnits() { poll_.count(spent() - told_); }
  SliceUnits(const SliceUnits&) = delete;
  SliceUnits& operator=(const SliceUnits&) = delete;

  // Units that may run before the next mark (at least 1 before it is reached).
  uint64_t room() const { return room_; }
  // Adds `units` spent, no more than `room`.
  void add(uint64_t units) { room_ -= units; }
  // The next mark is reached: `at_mark` must be called before more work.
  bool reached() const { return room_ == 0; }

  // Asks the interrupt check when the poll's stride is done (`interrupted()`
  // when it answers stop); true when the slice's budget is spent. Inlined,
  // so that the room stays in a register while the slice walks.
  [[gnu::always_inline]] Result<bool> at_mark() {
    const uint64_t units = mark_;
    const uint64_t since = units - told_;
    told_ = units;
    if (poll_.spent(since)) return interrupted();
    if (units >= ADVANCE_WORK_BUDGET) return true;
    set_mark(units);
    return false;
  }

 private:
  uint64_t spent() const { return mark_ - room_; }
  // A mark `units` into the slice (below the budget).
  void set_mark(uint64_t units) {
    room_ = std::min(ADVANCE_WORK_BUDGET - units, poll_.units_left());
    mark_ = units + room_;
  }

  InterruptPoll& poll_;
  uint64_t room_ = 0;  // units left before the mark
  uint64_t mark_ = 0;  // the slice's unit count at the next mark
  uint64_t told_ = 0;  // units the poll has counted
};

}  // namespace korvane::traversal::engine::cursor
