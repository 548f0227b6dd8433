// The interrupt check of the binding layer (see signal_check.hpp).
#include "korvane/python/signal_check.hpp"

#include <utility>

namespace korvane::python {

bool SignalCheck::stop_requested() noexcept {
  if (stopped_) return true;
  if (released_ == nullptr) return check_attached();
  const auto now = std::chrono::steady_clock::now();
  // Before the visit is due, only the clock is read and the GIL stays released.
  if (now < next_visit_) return false;
  PyEval_RestoreThread(released_);
  const bool stop = check_attached();
  released_ = PyEval_SaveThread();
  // Counted from the end of the visit: if handlers run from 50 ms to 250 ms, the next visit is due
  // at 300 ms, not at once.
  next_visit_ = std::chrono::steady_clock::now() + SIGNAL_CHECK_INTERVAL;
  return stop;
}

bool SignalCheck::check_attached() {
  if (PyErr_CheckSignals() == 0) return false;
  // Taking the exception clears the error indicator, so the search unwinds with none pending.
  caught_ = Ref::steal(PyErr_GetRaisedException());
  stopped_ = true;
  return true;
}

PyObject* SignalCheck::raise_caught() {
  // Hands over the reference, so `caught` turns false while `stopped_` stays true.
  PyErr_SetRaisedException(caught_.release());
  return nullptr;
}

GilReleased::GilReleased(SignalCheck* check) : check_(check), saved_(PyEval_SaveThread()) {
  if (check_ != nullptr) {
    check_->released_ = saved_;
    check_->next_visit_ = std::chrono::steady_clock::now() + SIGNAL_CHECK_INTERVAL;
  }
}

// Nulling `released_` puts the check back in attached mode, where it no longer swaps thread
// states.
GilReleased::~GilReleased() {
  if (check_ != nullptr) {
    // A visit to the interpreter released it again with the same state.
    saved_ = std::exchange(check_->released_, nullptr);
  }
  PyEval_RestoreThread(saved_);
}

std::optional<bool> runs_signal_handlers() {
  if (PyInterpreterState_Get() != PyInterpreterState_Main()) return false;
  Ref threading = Ref::steal(PyImport_ImportModule("threading"));
  // After a failure the later steps are skipped with its exception pending, so testing `ident`
  // covers all three.
  Ref main_thread = threading ? Ref::steal(PyObject_CallMethod(threading.get(), "main_thread", nullptr)) : Ref();
  Ref ident = main_thread ? Ref::steal(PyObject_GetAttrString(main_thread.get(), "ident")) : Ref();
  if (!ident) return std::nullopt;
  const unsigned long main_ident = PyLong_AsUnsignedLong(ident.get());
  // The maximum value alone is ambiguous; only a pending exception marks failure.
  if (main_ident == static_cast<unsigned long>(-1) && PyErr_Occurred() != nullptr) return std::nullopt;
  return main_ident == PyThread_get_thread_ident();
}

}  // namespace korvane::python
