// `SignalCheck`: the interrupt check (traversal/interrupt_check.hpp) of the
// searches and stream batches started from Python. It runs the interpreter's
// pending signal handlers, so that Ctrl-C stops a search; a handler that
// raises stops it, and the call then raises that exception.
//
// Attached to the interpreter (a search holds the GIL throughout), the check
// runs the pending handlers each time it is asked (`PyErr_CheckSignals`,
// which only tests a flag when no signal is pending). While the GIL is
// released (`GilReleased`, around a stream's batch) it takes the GIL back
// for a moment at most every SIGNAL_CHECK_INTERVAL to run them. The first
// exception a handler raises is kept (`caught`) until the call raises it
// (`raise_caught`); from then on the check answers true without running
// anything. A handler that does not raise lets the search go on.
//
// Only the main thread of the main interpreter runs signal handlers, so a
// stream's batch computed elsewhere needs no check (`runs_signal_handlers`).
//
// Thread safety: used by the thread of the call only; `caught` and
// `raise_caught` while attached.
#pragma once

#include "korvane/python/py.hpp"

#include <chrono>
#include <optional>

#include "korvane/traversal/interrupt_check.hpp"

namespace korvane::python {

// How long a batch computed with the GIL released runs between two visits of
// the interpreter to run pending signal handlers.
inline constexpr std::chrono::milliseconds SIGNAL_CHECK_INTERVAL{50};

class SignalCheck final : public traversal::InterruptCheck {
 public:
  bool stop_requested() noexcept override;

  // A handler raised an exception that the call has not raised yet.
  bool caught() const { return static_cast<bool>(caught_); }
  // Raises that exception; returns nullptr.
  PyObject* raise_caught();

 private:
  friend class GilReleased;

  bool check_attached();

  Ref caught_;
  bool stopped_ = false;  // a handler raised: the search must stop
  // While the GIL is released: the thread's state, and when to visit the
  // interpreter next.
  PyThreadState* released_ = nullptr;
  std::chrono::steady_clock::time_point next_visit_;
};

// The GIL released for the scope. `check`, when given, may take it back for
// a moment meanwhile (see above).
class GilReleased {
 public:
  explicit GilReleased(SignalCheck* check);
  ~GilReleased();
  GilReleased(const GilReleased&) = delete;
  GilReleased& operator=(const GilReleased&) = delete;

 private:
  SignalCheck* check_;
  PyThreadState* saved_;
};

// Whether the calling thread runs the interpreter's signal handlers: the
// main thread of the main interpreter. Nullopt with the exception set when
// that cannot be found out.
std::optional<bool> runs_signal_handlers();

}  // namespace korvane::python
