// External node IDs between Python and the graph.
//
// From Python (`PyGraphId`): an unsigned 64-bit integer first (any object the
// unsigned conversion accepts: an int from 0 to 2^64 - 1 or an `__index__`
// integer), else a str, else TypeError "graph IDs must be int or str". A
// negative or too large int is neither, and so is a str that cannot be encoded
// as UTF-8. An exception of the object's own `__index__` other than TypeError
// passes unchanged (see `try_u64`).
//
// To Python: a list of IDs of one graph becomes a list of ints when no ID is a
// string and a list of strs otherwise (`ids_to_py`); components keep the same
// rule over all their IDs (`components_to_py`). The IDs of one graph are all of
// one kind, so a list that mixes them is a broken invariant.
//
// Thread safety: call while attached to the interpreter.
#pragma once

#include "korvane/python/py.hpp"

#include <optional>
#include <vector>

#include "korvane/graph/ids.hpp"

namespace korvane::python {

// A node ID received from Python; the same shape as an OwnedGraphId.
struct PyGraphId {
  graph::repo::OwnedGraphId id;

  // The ID held by `object`, or nullopt with TypeError
  // "graph IDs must be int or str" (or the exception of its `__index__`).
  static std::optional<PyGraphId> from_py(PyObject* object);

  graph::repo::OwnedGraphId into_owned() && { return std::move(id); }
};

// `PyGraphId::from_py` for the argument `name`; the TypeError reads
// "argument '{name}': graph IDs must be int or str", other exceptions pass
// unchanged.
std::optional<PyGraphId> arg_graph_id(PyObject* object, const char* name);

// A new list of ints (no string ID) or of strs.
PyObject* ids_to_py(const std::vector<graph::repo::GraphId>& ids);
// A new list of lists, all ints or (when any ID is a string) all strs.
PyObject* components_to_py(const std::vector<std::vector<graph::repo::GraphId>>& components);
// A new list of lists of ints.
PyObject* u64_components_to_py(const std::vector<std::vector<uint64_t>>& components);

}  // namespace korvane::python
