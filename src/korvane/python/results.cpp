// The result classes and the conversions of results to Python objects (see
// results.hpp).
#include "korvane/python/results.hpp"

#include <algorithm>
#include <array>
#include <utility>

#include "korvane/python/py_class.hpp"

namespace korvane::python {

using graph::repo::OwnedGraphId;

namespace {

// Shared by the two internal checks below: an ID list that mixes str and integer IDs, and a value
// whose kind matches no case of the switch.
constexpr const char* kUnreachable = "internal error: entered unreachable code";

// An ID is either text or an unsigned 64-bit number, so a numeric ID above 2^63 - 1 still arrives
// in Python as the same positive int.
PyObject* id_to_py(const OwnedGraphId& id) {
  return id.is_str() ? str_to_py(id.as_str()) : PyLong_FromUnsignedLongLong(id.as_u64());
}

// A new list of `count` items made by `item(index)`; nullptr when one fails.
template <class Item>
PyObject* build_list(size_t count, Item&& item) {
  // The list starts with `count` empty slots. On an early return the Ref drops the partly filled
  // list, and the list's own deallocation skips the slots still empty.
  Ref list = Ref::steal(PyList_New(static_cast<Py_ssize_t>(count)));
  if (!list) {
    return nullptr;
  }
  for (size_t index = 0; index < count; ++index) {
    PyObject* element = item(index);
    if (element == nullptr) {
      return nullptr;
    }
    // PyList_SET_ITEM takes over the reference to `element`, so it must not be released here. It
    // also does no bounds check, which holds because `index` stays below the size given to
    // PyList_New.
    PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(index), element);
  }
  return list.release();
}

// A new dict of the fields in order, each key made by `key(position,
// name)` (a Ref); a later field of a repeated name replaces the earlier value.
template <class Key>
PyObject* fields_to_dict(const dsl::StructFields& fields, Key&& key) {
  Ref dict = Ref::steal(PyDict_New());
  if (!dict) {
    return nullptr;
  }
  for (size_t index = 0; index < fields.size(); ++index) {
    Ref name = key(index, fields[index].first);
    Ref item = Ref::steal(value_to_py(fields[index].second));
    // Unlike the list macro, PyDict_SetItem takes its own references, so both Refs still release
    // theirs. Fields x=1, y=2, x=3 give {x: 3, y: 2}: the repeated key keeps its first place and
    // takes the last value.
    if (!name || !item || PyDict_SetItem(dict.get(), name.get(), item.get()) < 0) {
      return nullptr;
    }
  }
  return dict.release();
}

// Makes a fresh str for each key and ignores the position. Structs nested inside a state also come
// through here by way of `value_to_py`, so only the top-level names of a state use the converter's
// cache.
PyObject* struct_to_py(const dsl::StructFields& fields) {
  return fields_to_dict(fields, [](size_t, const std::string& name) { return Ref::steal(str_to_py(name)); });
}

PyObject* states_to_py(const std::vector<NamedState>& states, PathConverter& converter) {
  return build_list(states.size(), [&](size_t index) { return converter.state(states[index]); });
}

// An absent list becomes None while a present but empty one becomes [], so Python can tell the two
// apart. One converter serves the whole list, letting states with the same fields share their key
// strs.
PyObject* copied_states_to_py(const std::optional<std::vector<NamedState>>& states) {
  if (!states.has_value()) {
    Py_RETURN_NONE;
  }
  PathConverter converter;
  return states_to_py(*states, converter);
}

// ---- SearchPath ---------------------------------------------------------

PyObject* path_get_nodes(PyObject* self, void*) {
  // The guard must outlive the conversion, since `path->nodes` refers into the object. A failed
  // acquire has already set the exception, so nullptr is enough. Each read builds a new list, and
  // changing it in Python leaves the stored path as it was.
  Shared<PySearchPath> path;
  return path.acquire(self) ? owned_ids_to_py(path->nodes) : nullptr;
}

PyObject* path_get_edges(PyObject* self, void*) {
  Shared<PySearchPath> path;
  return path.acquire(self) ? owned_ids_to_py(path->edges) : nullptr;
}

PyObject* path_get_state(PyObject* self, void*) {
  Shared<PySearchPath> path;
  if (!path.acquire(self)) {
    return nullptr;
  }
  return struct_to_py(path->state);
}

PyObject* path_get_intermediate_states(PyObject* self, void*) {
  Shared<PySearchPath> path;
  return path.acquire(self) ? copied_states_to_py(path->intermediate_states) : nullptr;
}

// The null setters make the attributes read-only. The type's descriptors keep pointing into this
// table, so it needs static storage.
PyGetSetDef path_getset_table[] = {
    {"nodes", guarded<&path_get_nodes>, nullptr, nullptr, nullptr},
    {"edges", guarded<&path_get_edges>, nullptr, nullptr, nullptr},
    {"state", guarded<&path_get_state>, nullptr, nullptr, nullptr},
    {"intermediate_states", guarded<&path_get_intermediate_states>, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

PyType_Slot path_slots[] = {
    {Py_tp_dealloc, reinterpret_cast<void*>(&dealloc<PySearchPath>)},
    {Py_tp_getset, path_getset_table},
    {0, nullptr},
};

// Instantiation is disallowed because an object made from Python would skip `wrap` and hold no
// constructed PySearchPath, and `checked_instance` does not look at `alive` before a getter uses
// the value.
PyType_Spec path_spec =
    class_spec<PySearchPath>("_korvane.SearchPath", path_slots, Py_TPFLAGS_DISALLOW_INSTANTIATION);

// ---- SearchStats --------------------------------------------------------

// Each getter's closure points at its counter's entry of the table.
PyObject* stats_get_counter(PyObject* self, void* closure) {
  Shared<PySearchStats> stats;
  if (!stats.acquire(self)) {
    return nullptr;
  }
  const auto* counter = static_cast<const traversal::SearchCounter*>(closure);
  // `member` is a pointer to a data member, so this one function reads whichever counter the
  // closure selects.
  return PyLong_FromUnsignedLongLong(stats->stats.*(counter->member));
}

// One getter per counter, in the table's order, and the closing sentinel.
// The names are the counters' identifiers (string literals).
std::array<PyGetSetDef, traversal::SEARCH_COUNTERS.size() + 1> stats_getset_table = [] {
  std::array<PyGetSetDef, traversal::SEARCH_COUNTERS.size() + 1> table{};
  for (size_t i = 0; i < traversal::SEARCH_COUNTERS.size(); ++i) {
    const traversal::SearchCounter& counter = traversal::SEARCH_COUNTERS[i];
    table[i] = PyGetSetDef{counter.name.data(), guarded<&stats_get_counter>, nullptr, nullptr,
                           const_cast<traversal::SearchCounter*>(&counter)};
  }
  table[traversal::SEARCH_COUNTERS.size()] = PyGetSetDef{nullptr, nullptr, nullptr, nullptr, nullptr};
  return table;
}();

PyType_Slot stats_slots[] = {
    {Py_tp_dealloc, reinterpret_cast<void*>(&dealloc<PySearchStats>)},
    {Py_tp_getset, stats_getset_table.data()},
    {0, nullptr},
};

PyType_Spec stats_spec =
    class_spec<PySearchStats>("_korvane.SearchStats", stats_slots, Py_TPFLAGS_DISALLOW_INSTANTIATION);

// ---- SearchResult -------------------------------------------------------

PyObject* result_get_paths(PyObject* self, void*) {
  Shared<PySearchResult> result;
  if (!result.acquire(self)) {
    return nullptr;
  }
  // The type is fetched once, before the loop, so a failure to create it is reported even for an
  // empty result and each `wrap` call can skip the lookup.
  PyTypeObject* path_type = PySearchPath::type();
  if (path_type == nullptr) {
    return nullptr;
  }
  const std::vector<traversal::typed::OwnedGraphPath>& paths = result->paths;
  // `paths` is const, so each wrapper is built from a copy and the result stays whole for later
  // reads. Two reads therefore give distinct SearchPath objects.
  return build_list(paths.size(), [&](size_t index) { return wrap(path_type, PySearchPath(paths[index])); });
}

PyObject* result_get_stats(PyObject* self, void*) {
  Shared<PySearchResult> result;
  return result.acquire(self) ? wrap(PySearchStats(result->stats)) : nullptr;
}

PyObject* result_take_paths(PyObject* self, PyObject* /*unused*/) {
  // Taking the paths changes the object, so the borrow is exclusive and fails while a getter on
  // another thread still holds a shared one.
  Exclusive<PySearchResult> result;
  if (!result.acquire(self)) {
    return nullptr;
  }
  // The paths leave the object before any is converted. A second call, or a read of `paths`
  // afterwards, gives an empty list, and a conversion that fails midway does not put them back.
  // The stats remain readable.
  std::vector<traversal::typed::OwnedGraphPath> paths = std::exchange(result->paths, {});
  PathConverter converter;
  return build_list(paths.size(), [&](size_t index) { return converter.into_tuple(std::move(paths[index])); });
}

PyMethodDef result_method_table[] = {
    {"_take_paths", guarded<&result_take_paths>, METH_NOARGS,
     "_take_paths($self)\n--\n\nConsume the binding representation once at the high-level Python boundary."},
    {nullptr, nullptr, 0, nullptr},
};

PyGetSetDef result_getset_table[] = {
    {"paths", guarded<&result_get_paths>, nullptr, nullptr, nullptr},
    {"stats", guarded<&result_get_stats>, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

PyType_Slot result_slots[] = {
    {Py_tp_dealloc, reinterpret_cast<void*>(&dealloc<PySearchResult>)},
    {Py_tp_methods, result_method_table},
    {Py_tp_getset, result_getset_table},
    {0, nullptr},
};

PyType_Spec result_spec =
    class_spec<PySearchResult>("_korvane.SearchResult", result_slots, Py_TPFLAGS_DISALLOW_INSTANTIATION);

}  // namespace

// The static LazyType creates the type on the first call and returns the same one afterwards. A
// failed creation stores nothing, so the next call tries again.
PyTypeObject* PySearchPath::type() {
  static LazyType type;
  return type.get(path_spec);
}

PyTypeObject* PySearchStats::type() {
  static LazyType type;
  return type.get(stats_spec);
}

PyTypeObject* PySearchResult::type() {
  static LazyType type;
  return type.get(result_spec);
}

namespace {

// An engine path with its IDs copied out of the graph and its states moved
// over.
traversal::typed::OwnedGraphPath owned_path(traversal::GraphPath<NamedState>&& path) {
  traversal::typed::OwnedGraphPath owned;
  owned.nodes.reserve(path.nodes.size());
  for (const graph::repo::GraphId& node : path.nodes) {
    owned.nodes.emplace_back(node);
  }
  owned.edges.reserve(path.edges.size());
  for (const graph::repo::GraphId& edge : path.edges) {
    owned.edges.emplace_back(edge);
  }
  owned.state = std::move(path.state);
  owned.intermediate_states = std::move(path.intermediate_states);
  // The borrowed IDs are released now, so that converting a large result
  // reuses their memory for the owned copies of the paths that follow.
  std::vector<graph::repo::GraphId>().swap(path.nodes);
  // Swapping with an empty temporary frees the buffer at once, whereas clear() would keep its
  // capacity.
  std::vector<graph::repo::GraphId>().swap(path.edges);
  return owned;
}

}  // namespace

PySearchResult PySearchResult::from_result(traversal::SearchResult<NamedState>&& result) {
  PySearchResult converted;
  converted.paths.reserve(result.paths.size());
  // Paths are converted one at a time, so the buffers freed by `owned_path` for one path are
  // available to the next.
  for (traversal::GraphPath<NamedState>& path : result.paths) {
    converted.paths.push_back(owned_path(std::move(path)));
  }
  converted.stats.stats = result.stats;
  return converted;
}

// The IDs are already owned here, so the whole vector moves over without copying any path.
PySearchResult PySearchResult::from_owned_result(traversal::typed::OwnedSearchResult&& result) {
  PySearchResult converted;
  converted.paths = std::move(result.paths);
  converted.stats.stats = result.stats;
  return converted;
}

PyObject* owned_paths_into_py(std::vector<traversal::typed::OwnedGraphPath>&& paths, PyObject* factory) {
  std::vector<traversal::typed::OwnedGraphPath> owned = std::move(paths);
  PathConverter converter;
  return build_list(owned.size(), [&](size_t index) -> PyObject* {
    // Moving the path into a local frees its C++ data at the end of each step, so memory is given
    // back while the Python list grows.
    traversal::typed::OwnedGraphPath path = std::move(owned[index]);
    if (factory == nullptr) {
      return converter.into_tuple(std::move(path));
    }
    std::array<Ref, 4> parts;
    if (!converter.into_parts(std::move(path), parts)) {
      return nullptr;
    }
    // The arguments are borrowed pointers in the order nodes, edges, state, intermediate states;
    // `parts` keeps them alive through the call. Whatever the factory returns becomes the list
    // element, and an exception from it ends the whole conversion.
    PyObject* const arguments[] = {parts[0].get(), parts[1].get(), parts[2].get(), parts[3].get()};
    return PyObject_Vectorcall(factory, arguments, 4, nullptr);
  });
}

PyObject* value_to_py(const dsl::Value& value) {
  using Kind = dsl::Value::Kind;
  // Signed and unsigned integers have separate cases so that both -1 and 2^64 - 1 keep their
  // value.
  switch (value.kind()) {
    case Kind::Null:
      Py_RETURN_NONE;
    case Kind::Bool:
      return PyBool_FromLong(value.bool_value() ? 1 : 0);
    case Kind::I64:
      return PyLong_FromLongLong(value.i64_value());
    case Kind::U64:
      return PyLong_FromUnsignedLongLong(value.u64_value());
    case Kind::F64:
      return PyFloat_FromDouble(value.f64_value());
    case Kind::Str:
      return str_to_py(value.str_value());
    case Kind::List: {
      // Lists and structs call back into this function for their items, so each level enters the
      // interpreter's recursion check. Very deep nesting then ends in a Python exception instead
      // of exhausting the C stack.
      RecursionGuard guard(" while converting a DSL list to Python");
      if (!guard.entered()) {
        return nullptr;
      }
      const dsl::ValueList& items = value.list_items();
      return build_list(items.size(), [&](size_t index) { return value_to_py(items[index]); });
    }
    case Kind::Struct: {
      RecursionGuard guard(" while converting a DSL struct to Python");
      if (!guard.entered()) {
        return nullptr;
      }
      return struct_to_py(value.struct_fields());
    }
  }
  programming_error(kUnreachable);
}

PyObject* state_to_py(NamedState&& state) {
  // The fields move into a local so that they are freed on return, whether or not the conversion
  // succeeds.
  const NamedState fields = std::move(state);
  return struct_to_py(fields);
}

PyObject* owned_ids_to_py(const std::vector<OwnedGraphId>& ids) {
  // The first str ID found makes the whole list count as str, and each element is then checked
  // against that. With IDs "a" and 7, `as_str` is true and the check fails at index 1. An empty
  // list passes with no check.
  const bool as_str = std::any_of(ids.begin(), ids.end(), [](const OwnedGraphId& id) { return id.is_str(); });
  return build_list(ids.size(), [&](size_t index) {
    KV_CHECK(ids[index].is_str() == as_str, kUnreachable);
    return id_to_py(ids[index]);
  });
}

// Consumes the IDs, which are freed on return. Unlike `owned_ids_to_py` it does not check that
// they are all of one kind.
PyObject* owned_ids_into_py(std::vector<OwnedGraphId>&& ids) {
  const std::vector<OwnedGraphId> owned = std::move(ids);
  return build_list(owned.size(), [&](size_t index) { return id_to_py(owned[index]); });
}

// Caches one key str per field position. If one state has fields a, b and the next has a, c,
// position 0 is reused and position 1 is replaced. The result is borrowed from the cache, or
// nullptr with the exception set; an entry left empty by a failure is retried on the next call.
PyObject* PathConverter::name(size_t position, const std::string& text) {
  if (position >= names_.size()) {
    names_.resize(position + 1);
  }
  auto& [known, str] = names_[position];
  if (!str || known != text) {
    str = Ref::steal(str_to_py(text));
    known = text;
  }
  return str.get();
}

PyObject* PathConverter::state(const NamedState& fields) {
  return fields_to_dict(fields, [this](size_t position, const std::string& text) {
    return Ref::borrow(name(position, text));
  });
}

// Fills nodes, edges, state and intermediate states in that order and stops at the first failure,
// leaving the parts already made for the caller's Refs to release. Each ID vector is freed before
// the next part is built.
bool PathConverter::into_parts(traversal::typed::OwnedGraphPath&& path, std::array<Ref, 4>& parts) {
  traversal::typed::OwnedGraphPath owned = std::move(path);
  parts[0] = Ref::steal(owned_ids_into_py(std::move(owned.nodes)));
  if (!parts[0]) {
    return false;
  }
  parts[1] = Ref::steal(owned_ids_into_py(std::move(owned.edges)));
  if (!parts[1]) {
    return false;
  }
  parts[2] = Ref::steal(state(owned.state));
  if (!parts[2]) {
    return false;
  }
  // The same converter handles these states and the final one, so equal field names at equal
  // positions share a str. None stands for a path without recorded states.
  parts[3] = owned.intermediate_states.has_value() ? Ref::steal(states_to_py(*owned.intermediate_states, *this))
                                                   : Ref::borrow(Py_None);
  return static_cast<bool>(parts[3]);
}

PyObject* PathConverter::into_tuple(traversal::typed::OwnedGraphPath&& path) {
  std::array<Ref, 4> parts;
  if (!into_parts(std::move(path), parts)) {
    return nullptr;
  }
  // PyTuple_Pack takes its own references, so the Refs in `parts` still release theirs on return.
  return PyTuple_Pack(4, parts[0].get(), parts[1].get(), parts[2].get(), parts[3].get());
}

// The converter lives for this call only, so key strs are shared within one path but not between
// calls. To convert many paths, keep one PathConverter as `owned_paths_into_py` does.
bool path_into_parts(traversal::typed::OwnedGraphPath&& path, std::array<Ref, 4>& parts) {
  PathConverter converter;
  return converter.into_parts(std::move(path), parts);
}

PyObject* path_into_tuple(traversal::typed::OwnedGraphPath&& path) {
  PathConverter converter;
  return converter.into_tuple(std::move(path));
}

}  // namespace korvane::python
