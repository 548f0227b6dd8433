// The Python class `SearchStream` (see stream.hpp).
//
// `__next__` computes one batch with the interpreter released. Nothing of
// the interpreter is touched while it is released, except by the stream's
// signal check, which attaches again for a moment to run pending signal
// handlers; nothing thrown there crosses it: a C++ exception of the batch (a
// programming error, or running out of memory) is caught inside and raised
// again once the interpreter is attached, after the stream has been closed.
#include "korvane/python/stream.hpp"

#include <exception>
#include <optional>
#include <thread>
#include <utility>

#include "korvane/python/py_args.hpp"
#include "korvane/python/py_class.hpp"

namespace korvane::python::stream {

namespace {

using traversal::stream::BatchOutcome;

// The stream's next batch, computed with the interpreter released (`signals`
// may attach for a moment). A C++ exception is caught there and returned in
// `failure`.
std::optional<BatchOutcome> next_batch_released(traversal::stream::NativeBatchStream& stream, uint64_t batch_size,
                                                SignalCheck* signals, std::exception_ptr& failure) {
  std::optional<BatchOutcome> outcome;
  const GilReleased released(signals);
  try {
    outcome.emplace(stream.next_batch(batch_size));
  } catch (...) {
    failure = std::current_exception();
  }
  return outcome;
}

// Closes the stream while an exception is pending, keeping that exception:
// releasing the path factory may run Python code.
void close_keeping_exception(PySearchStream& stream) {
  PyObject* pending = PyErr_GetRaisedException();
  stream.close();
  PyErr_SetRaisedException(pending);
}

// A pending StopIteration (or subclass), which only a path factory can raise
// during a conversion, becomes RuntimeError "path factory raised
// StopIteration" caused by it, as in a generator: raised from `__next__`
// unchanged, it would end the caller's loop as if the stream were exhausted.
void replace_factory_stop_iteration() {
  if (!PyErr_ExceptionMatches(PyExc_StopIteration)) {
    return;
  }
  PyObject* stop = PyErr_GetRaisedException();
  PyErr_SetString(PyExc_RuntimeError, "path factory raised StopIteration");
  PyObject* replaced = PyErr_GetRaisedException();
  PyException_SetCause(replaced, Py_NewRef(stop));
  PyException_SetContext(replaced, stop);
  PyErr_SetRaisedException(replaced);
}

PyObject* stream_next(PyObject* self) {
  Exclusive<PySearchStream> stream;
  if (!stream.acquire(self)) {
    return nullptr;
  }
  if (stream->stream == nullptr) {
    return nullptr;  // closed: the iteration ends
  }
  std::exception_ptr failure;
  std::optional<BatchOutcome> outcome =
      next_batch_released(*stream->stream, stream->batch_size, stream->signals.get(), failure);
  if (failure == nullptr && stream->signals != nullptr && stream->signals->caught()) {
    // A signal handler raised: the batch is abandoned, and the statistics
    // stay those of the batches delivered.
    const traversal::SearchStats delivered = stream->stats.stats;
    stream->close();
    stream->stats.stats = delivered;
    return stream->signals->raise_caught();
  }
  stream->stats.stats = stream->stream->stats();
  if (failure != nullptr) {
    stream->close();
    std::rethrow_exception(failure);
  }
  if (!outcome->ok()) {
    stream->close();
    return to_py_runtime_err(std::move(*outcome).error());
  }
  if (!outcome->value().has_value()) {
    stream->close();
    return nullptr;  // exhausted: the iteration ends
  }
  // The factory is held for the whole conversion; the exclusive borrow keeps
  // it from being replaced meanwhile.
  const Ref factory = Ref::borrow(stream->path_factory.get());
  PyObject* batch = owned_paths_into_py(std::move(outcome->value()->paths), factory.get());
  if (batch == nullptr) {
    close_keeping_exception(*stream);
    replace_factory_stop_iteration();
  }
  return batch;
}

PyObject* stream_iter(PyObject* self) {
  Shared<PySearchStream> stream;
  if (!stream.acquire(self)) {
    return nullptr;
  }
  return Py_NewRef(self);
}

PyObject* stream_close(PyObject* self, PyObject* /*unused*/) {
  Exclusive<PySearchStream> stream;
  if (!stream.acquire(self)) {
    return nullptr;
  }
  stream->close();
  Py_RETURN_NONE;
}

PyObject* stream_enter(PyObject* self, PyObject* /*unused*/) {
  Shared<PySearchStream> stream;
  if (!stream.acquire(self)) {
    return nullptr;
  }
  return Py_NewRef(self);
}

PyObject* stream_exit(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  static constexpr Params<3> kParams{"__exit__", {"_ty", "_value", "_traceback"}, 3};
  Params<3>::Values values;
  Exclusive<PySearchStream> stream;
  if (!kParams.match(args, nargs, kwnames, values) || !stream.acquire(self)) {
    return nullptr;
  }
  stream->close();
  Py_RETURN_NONE;
}

PyObject* stream_set_path_factory(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  static constexpr Params<1> kParams{"_set_path_factory", {"factory"}, 1};
  Params<1>::Values values;
  Exclusive<PySearchStream> stream;
  if (!kParams.match(args, nargs, kwnames, values) || !stream.acquire(self)) {
    return nullptr;
  }
  // The earlier factory is released after the new one is stored.
  Ref earlier = std::exchange(stream->path_factory, Ref::borrow(values[0]));
  Py_RETURN_NONE;
}

PyObject* stream_get_stats(PyObject* self, void*) {
  Shared<PySearchStream> stream;
  return stream.acquire(self) ? wrap(PySearchStats(stream->stats)) : nullptr;
}

// Garbage collection: the path factory is the one Python object a stream
// holds, and it may lead back to the stream.
int stream_traverse(PyObject* self, visitproc visit, void* arg) {
  Py_VISIT(Py_TYPE(self));
  auto* instance = Instance<PySearchStream>::cast(self);
  if (instance->alive) {
    Py_VISIT(instance->value().path_factory.get());
  }
  return 0;
}

// Breaking a cycle closes the stream. Collected on another thread, the
// stream is left as it is: its release there leaks it and reports that
// (see `dealloc`).
int stream_clear(PyObject* self) {
  auto* instance = Instance<PySearchStream>::cast(self);
  if (instance->alive && instance->owner == std::this_thread::get_id()) {
    instance->value().close();
  }
  return 0;
}

// Released on another thread, the stream is leaked by `dealloc`, after its
// lease on the graph is revoked: a leaked stream never runs again, and the
// graph's payloads can then be replaced.
void stream_dealloc(PyObject* self) {
  auto* instance = Instance<PySearchStream>::cast(self);
  if (instance->alive && instance->owner != std::this_thread::get_id()) {
    instance->value().graph_lease.revoke();
  }
  dealloc<PySearchStream>(self);
}

template <auto Fn>
constexpr PyMethodDef fastcall_method(const char* name, const char* doc) {
  return PyMethodDef{name, reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(guarded<Fn>)),
                     METH_FASTCALL | METH_KEYWORDS, doc};
}

PyMethodDef stream_method_table[] = {
    {"close", guarded<&stream_close>, METH_NOARGS, "close($self)\n--\n\n"},
    {"__enter__", guarded<&stream_enter>, METH_NOARGS, "__enter__($self)\n--\n\n"},
    fastcall_method<&stream_exit>("__exit__", "__exit__($self, _ty, _value, _traceback)\n--\n\n"),
    fastcall_method<&stream_set_path_factory>("_set_path_factory", "_set_path_factory($self, factory)\n--\n\n"),
    {nullptr, nullptr, 0, nullptr},
};

PyGetSetDef stream_getset_table[] = {
    {"stats", guarded<&stream_get_stats>, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

PyType_Slot stream_slots[] = {
    {Py_tp_dealloc, reinterpret_cast<void*>(&stream_dealloc)},
    {Py_tp_traverse, reinterpret_cast<void*>(&stream_traverse)},
    {Py_tp_clear, reinterpret_cast<void*>(guarded<&stream_clear>)},
    {Py_tp_iter, reinterpret_cast<void*>(guarded<&stream_iter>)},
    {Py_tp_iternext, reinterpret_cast<void*>(guarded<&stream_next>)},
    {Py_tp_methods, stream_method_table},
    {Py_tp_getset, stream_getset_table},
    {0, nullptr},
};

PyType_Spec stream_spec = class_spec<PySearchStream>("_korvane.SearchStream", stream_slots,
                                                     Py_TPFLAGS_DISALLOW_INSTANTIATION | Py_TPFLAGS_HAVE_GC);

}  // namespace

PySearchStream::PySearchStream(std::unique_ptr<traversal::stream::NativeBatchStream> stream, uint64_t batch_size,
                               graph::graph::GraphLease graph_lease, std::unique_ptr<SignalCheck> signals)
    : signals(std::move(signals)), stream(std::move(stream)), batch_size(batch_size), graph_lease(std::move(graph_lease)) {}

void PySearchStream::close() {
  {
    // The factory is detached before it is released, which may run Python
    // code.
    Ref factory = std::move(path_factory);
  }
  std::unique_ptr<traversal::stream::NativeBatchStream> open = std::move(stream);
  if (open == nullptr) {
    return;
  }
  stats.stats = open->stats();
  open->close();
}

PyTypeObject* PySearchStream::type() {
  static LazyType type;
  return type.get(stream_spec);
}

}  // namespace korvane::python::stream
