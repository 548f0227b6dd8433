// The result classes of searches run to completion: `SearchResult`
// (`PySearchResult`: the paths in emission order and the statistics),
// `SearchPath` (`PySearchPath`: node and edge IDs, final state, optional
// intermediate states) and `SearchStats` (`PySearchStats`: the fifteen
// counters), and the conversions of values, states and IDs to Python objects
// that the search methods and the stream class share.
//
// None of the classes can be constructed from Python; their objects are made
// by the search methods. They are not bound to a thread: every getter takes a
// shared borrow of its object, `SearchResult._take_paths` an exclusive one.
// Every getter builds new Python objects, so changing what it returned never
// changes the result object.
//
// Thread safety: the conversions must be called while attached to the
// interpreter.
#pragma once

#include "korvane/python/py.hpp"

#include <array>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "korvane/dsl/value.hpp"
#include "korvane/graph/ids.hpp"
#include "korvane/traversal/search_result.hpp"
#include "korvane/traversal/search_stats.hpp"
#include "korvane/traversal/typed/owned_graph_path.hpp"
#include "korvane/traversal/typed/owned_search_result.hpp"

namespace korvane::python {

using traversal::NamedState;

// One emitted path with owned IDs: an owned path of the searches, as the
// Python object `SearchPath`.
class PySearchPath : public traversal::typed::OwnedGraphPath {
 public:
  static constexpr const char* kTypePath = "korvane::python::PySearchPath";
  static constexpr const char* kPythonName = "SearchPath";
  static constexpr bool kThreadBound = false;
  static PyTypeObject* type();

  explicit PySearchPath(traversal::typed::OwnedGraphPath path) : OwnedGraphPath(std::move(path)) {}
};

class PySearchStats {
 public:
  static constexpr const char* kTypePath = "korvane::python::PySearchStats";
  static constexpr const char* kPythonName = "SearchStats";
  static constexpr bool kThreadBound = false;
  static PyTypeObject* type();

  traversal::SearchStats stats;
};

class PySearchResult {
 public:
  static constexpr const char* kTypePath = "korvane::python::PySearchResult";
  static constexpr const char* kPythonName = "SearchResult";
  static constexpr bool kThreadBound = false;
  static PyTypeObject* type();

  // Consumes an engine result: each path's IDs copied out of the graph and
  // its states moved over, in order; the counters copied. Never fails.
  static PySearchResult from_result(traversal::SearchResult<NamedState>&& result);
  // Consumes the result of a typed run: its paths taken over as they are
  // (nothing is copied), the counters copied. Never fails.
  static PySearchResult from_owned_result(traversal::typed::OwnedSearchResult&& result);

  std::vector<traversal::typed::OwnedGraphPath> paths;  // empty after `_take_paths`
  PySearchStats stats;
};

// A new Python object for a value: None, bool, int, float, str, list (items
// in order) or dict (fields in order; a later field of the same name
// replaces the earlier). nullptr with the exception set.
PyObject* value_to_py(const dsl::Value& value);
// A new dict of a state's (name, value) pairs, in order; a later duplicate
// name replaces the earlier value. Consumes the state.
PyObject* state_to_py(NamedState&& state);
// A new list of the IDs of one path: all ints, or all strs when any ID is a
// string. The IDs of one graph are all of one kind, so a number in a list
// that holds a string is the programming error "internal error: entered
// unreachable code".
PyObject* owned_ids_to_py(const std::vector<graph::repo::OwnedGraphId>& ids);
// A new list of IDs, each converted on its own (int or str). Consumes them.
PyObject* owned_ids_into_py(std::vector<graph::repo::OwnedGraphId>&& ids);
// The four Python parts of a path, in the order nodes, edges, state,
// intermediate states: the IDs by `owned_ids_into_py`, the state by
// `state_to_py`, the intermediate states None or a list of dicts. Consumes
// the path; false with the exception set.
bool path_into_parts(traversal::typed::OwnedGraphPath&& path, std::array<Ref, 4>& parts);
// The 4-tuple of `path_into_parts`. Consumes the path.
PyObject* path_into_tuple(traversal::typed::OwnedGraphPath&& path);

// The paths of a stream batch as a new list, in order: each path's four
// parts (`path_into_parts`), handed as positional arguments to `factory`
// when it is not nullptr (the item is what it returns), else packed into a
// 4-tuple. Consumes the paths; at the first failure the rest are dropped and
// nullptr is returned with the exception set.
PyObject* owned_paths_into_py(std::vector<traversal::typed::OwnedGraphPath>&& paths, PyObject* factory);

// Converts the paths of one result or batch in turn, as `path_into_parts`
// and `path_into_tuple` do. The states of one search share their field names,
// normally at the same positions, so each position keeps the str it made last
// and reuses it while the name matches (a reused str also keeps its hash,
// which makes building the dicts cheaper). Holds Python references: use and
// drop it while attached to the interpreter.
class PathConverter {
 public:
  bool into_parts(traversal::typed::OwnedGraphPath&& path, std::array<Ref, 4>& parts);
  PyObject* into_tuple(traversal::typed::OwnedGraphPath&& path);
  // A new dict of the fields in order; a later field of a repeated name
  // replaces the earlier value.
  PyObject* state(const NamedState& fields);

 private:
  // A borrowed str for `text` at field position `position`.
  PyObject* name(size_t position, const std::string& text);

  std::vector<std::pair<std::string, Ref>> names_;
};

}  // namespace korvane::python
