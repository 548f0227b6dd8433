/*
 * Converts node IDs between Python objects and the graph's own ID type, in both directions.
 * Incoming objects are tried as an unsigned integer before a str. Outgoing lists are built in two
 * passes: the first scans for a string ID to fix the kind, the second creates the items, so the
 * kind is settled before any Python object exists. Failures come back as nullopt or a null pointer
 * with the Python exception set.
 */
#include "korvane/python/ids.hpp"

#include <algorithm>

#include "korvane/python/py_args.hpp"

namespace korvane::python {

using graph::repo::GraphId;

namespace {

constexpr const char* kUnreachable = "internal error: entered unreachable code";

bool any_str(const std::vector<GraphId>& ids) {
  return std::any_of(ids.begin(), ids.end(), [](const GraphId& id) { return id.is_str(); });
}

// One list of IDs, all as ints or all as strs.
PyObject* id_list(const std::vector<GraphId>& ids, bool as_str) {
  Ref list = Ref::steal(PyList_New(static_cast<Py_ssize_t>(ids.size())));
  if (!list) {
    return nullptr;
  }
  for (size_t index = 0; index < ids.size(); ++index) {
    const GraphId& id = ids[index];
    PyObject* item = nullptr;
    // The kind comes from the caller's scan, so a mixed list such as 7, "a" is scanned as strs and
    // fails the check at 7.
    if (as_str) {
      KV_CHECK(id.is_str(), kUnreachable);
      item = str_to_py(id.as_str());
    } else {
      item = PyLong_FromUnsignedLongLong(id.as_u64());
    }
    if (item == nullptr) {
      return nullptr;
    }
    // Takes over the reference to `item`, so it must not be released here; slots not yet filled
    // stay null, which list destruction tolerates on an early return.
    PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(index), item);
  }
  return list.release();
}

}  // namespace

std::optional<PyGraphId> PyGraphId::from_py(PyObject* object) {
  std::optional<uint64_t> number;
  // False means an exception is already set; true with `number` empty means only that the object
  // is no unsigned 64-bit integer, as for -1 or "a".
  if (!try_u64(object, number)) {
    return std::nullopt;
  }
  if (number) {
    return PyGraphId{*number};
  }
  if (PyUnicode_Check(object)) {
    std::string_view text;
    if (utf8_view(object, text)) {
      // Copies the text, so the ID does not depend on the Python str staying alive.
      return PyGraphId{std::string(text)};
    }
    // A str that cannot be encoded as UTF-8 (a lone surrogate) is no ID either.
    PyErr_Clear();
  }
  raise(PyExc_TypeError, "graph IDs must be int or str");
  return std::nullopt;
}

std::optional<PyGraphId> arg_graph_id(PyObject* object, const char* name) {
  std::optional<PyGraphId> id = PyGraphId::from_py(object);
  if (!id) {
    argument_error(name);
  }
  return id;
}

PyObject* ids_to_py(const std::vector<GraphId>& ids) { return id_list(ids, any_str(ids)); }

PyObject* components_to_py(const std::vector<std::vector<GraphId>>& components) {
  // Decided once over all components: choosing per component would hide a mix between them, such
  // as {1} and {"a"}, which now fails the check in `id_list`.
  const bool as_str = std::any_of(components.begin(), components.end(),
                                  [](const std::vector<GraphId>& component) { return any_str(component); });
  Ref list = Ref::steal(PyList_New(static_cast<Py_ssize_t>(components.size())));
  if (!list) {
    return nullptr;
  }
  for (size_t index = 0; index < components.size(); ++index) {
    PyObject* component = id_list(components[index], as_str);
    if (component == nullptr) {
      return nullptr;
    }
    PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(index), component);
  }
  return list.release();
}

PyObject* u64_components_to_py(const std::vector<std::vector<uint64_t>>& components) {
  Ref list = Ref::steal(PyList_New(static_cast<Py_ssize_t>(components.size())));
  if (!list) {
    return nullptr;
  }
  for (size_t index = 0; index < components.size(); ++index) {
    PyObject* component = u64_list_to_py(components[index]);
    if (component == nullptr) {
      return nullptr;
    }
    PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(index), component);
  }
  return list.release();
}

}  // namespace korvane::python
