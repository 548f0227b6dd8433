// The Python class `Graph` (`korvane::python::PyGraph`): one immutable
// in-memory graph held through a shared handle, built from two Arrow tables
// or loaded from two Parquet files, with its count properties, graph
// algorithm methods and payload replacement.
//
// Thread safety: a Graph object is bound to the thread that created it; every
// method checks the calling thread first and then borrows the object. The
// graph itself is shared (open search streams hold further handles).
#pragma once

#include "korvane/python/py.hpp"

#include <memory>
#include <optional>

#include "korvane/graph/graph.hpp"
#include "korvane/graph/typed/parquet_paths.hpp"
#include "korvane/traversal/typed/typed_payload_cache.hpp"

namespace korvane::python {

// Present on a Graph object loaded from Parquet files: the two paths as the
// caller gave them.
struct PyParquetPayloads {
  traversal::typed::ParquetPaths paths;
  bool lazy = false;  // loaded topology-only; payload rows are read on demand
};

class PyGraph {
 public:
  static constexpr const char* kTypePath = "korvane::python::PyGraph";
  static constexpr const char* kPythonName = "Graph";
  static constexpr bool kThreadBound = true;

  // The `Graph` type object, created on first use.
  static PyTypeObject* type();

  std::optional<PyParquetPayloads> payloads;
  std::shared_ptr<graph::Graph> graph;
  // Decoded payloads of typed native kernels, kept across the searches of
  // this object and emptied whenever its payload tables are replaced.
  traversal::typed::TypedPayloadCache typed_cache;
};

}  // namespace korvane::python
