// The Python class `SearchStream` (`korvane::python::stream::PySearchStream`):
// the iterator over the batches of a native-kernel search started by
// `Graph.search_kernel_batches`.
//
// Each `__next__` asks the stream for one batch of at most `batch_size`
// paths with the interpreter released (the only place the module releases
// it; on the main thread the batch visits the interpreter now and then to
// run pending signal handlers, and one that raises abandons the batch, closes
// the stream with the statistics of the batches delivered and is raised),
// then, attached again, snapshots the statistics and converts the batch
// into a list of paths: 4-tuples (nodes, edges, state, intermediate states),
// or whatever the path factory returns for those four values. The stream
// closes on exhaustion, on a batch error (RuntimeError), on a failed
// conversion or factory call (raised unchanged, except that a StopIteration
// from the factory becomes RuntimeError "path factory raised StopIteration"
// so that it cannot pass for the end of the stream), on `close`, at the end
// of a `with` block and when the object is released or collected; it keeps
// its last statistics. An open stream holds a handle to the graph.
//
// Released on another thread, a stream is leaked as every thread-bound
// object is (see py_class.hpp), but its lease on the graph is revoked first:
// dropping that handle touches no Python object, and the Graph object's
// payloads can be replaced again although the leaked stream never closes.
//
// Thread safety: a SearchStream is bound to the thread that created it.
// `__next__`, `close`, `__exit__` and `_set_path_factory` hold the exclusive
// borrow for their whole call (the path factory runs inside it, so calling
// the stream again from the factory raises the borrow errors); `__iter__`,
// `__enter__` and `stats` a shared one.
#pragma once

#include "korvane/python/py.hpp"

#include <cstdint>
#include <memory>

#include "korvane/graph/graph_lease.hpp"
#include "korvane/python/results.hpp"
#include "korvane/python/signal_check.hpp"
#include "korvane/traversal/stream/native_batch_stream.hpp"

namespace korvane::python::stream {

class PySearchStream {
 public:
  static constexpr const char* kTypePath = "korvane::python::stream::PySearchStream";
  static constexpr const char* kPythonName = "SearchStream";
  static constexpr bool kThreadBound = true;

  // The `SearchStream` type object, created on first use.
  static PyTypeObject* type();

  // `graph_lease`: the lease of the graph handle that `stream` holds;
  // `signals`: the interrupt check the stream's search polls, if any.
  PySearchStream(std::unique_ptr<traversal::stream::NativeBatchStream> stream, uint64_t batch_size,
                 graph::graph::GraphLease graph_lease, std::unique_ptr<SignalCheck> signals);
  PySearchStream(PySearchStream&&) noexcept = default;
  PySearchStream& operator=(PySearchStream&&) = delete;
  ~PySearchStream() { close(); }

  // Releases the path factory, then takes the last statistics from the
  // stream, closes and releases it. Closing again does nothing.
  void close();

  // The interrupt check the stream's search borrows (declared first, so
  // that it outlives the stream); null off the thread that runs signal
  // handlers.
  std::unique_ptr<SignalCheck> signals;
  std::unique_ptr<traversal::stream::NativeBatchStream> stream;  // null once closed
  uint64_t batch_size;                                          // at least 1
  PySearchStats stats;                                          // the last snapshot
  Ref path_factory;  // null: no factory (a stored None is a factory)
  graph::graph::GraphLease graph_lease;  // revoked only when the stream is leaked
};

}  // namespace korvane::python::stream
