// The Python class `Traversal` (`korvane::python::PyTraversal`): one
// expression-kernel search described on the Python side (its own copy of a
// compiled kernel, the start nodes and the run options), and `parse_strategy`,
// the parser of the strategy option that the native-kernel search methods use
// too. `Graph.search(traversal)` runs a Traversal (graph_methods.hpp).
//
// Thread safety: a Traversal object is bound to the thread that created it
// (it is checked when it is handed to `Graph.search`) and never changes after
// construction; one Traversal may be searched any number of times on any
// number of graphs. Call everything while attached to the interpreter.
#pragma once

#include "korvane/python/py.hpp"

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "korvane/dsl/kernel.hpp"
#include "korvane/python/ids.hpp"
#include "korvane/traversal/run_options.hpp"

namespace korvane::python {

class PyTraversal {
 public:
  static constexpr const char* kTypePath = "korvane::python::PyTraversal";
  static constexpr const char* kPythonName = "Traversal";
  static constexpr bool kThreadBound = true;

  // The `Traversal` type object, created on first use.
  static PyTypeObject* type();

  dsl::DslKernel kernel;
  std::vector<PyGraphId> start_nodes;  // in the order given; not checked against any graph
  std::optional<uint64_t> max_depth;   // none: unlimited
  std::optional<uint64_t> max_paths;   // none: unlimited
  traversal::algo::Strategy strategy = traversal::algo::Strategy::Dfs;
  bool parallel = true;
  bool intermediate_states = false;
  bool progress = false;
  uint64_t max_visits_per_node = 1;  // stored as given; the search refuses 0
};

// `Strategy::Dfs` for exactly "dfs", `Strategy::Bfs` for exactly "bfs"
// (byte for byte); any other text raises ValueError "unknown traversal
// strategy {:?}; expected 'dfs' or 'bfs'" and gives nullopt.
std::optional<traversal::algo::Strategy> parse_strategy(std::string_view text);

// The start nodes argument of a search: any sequence but a str, each element
// a node ID (`PyGraphId`); TypeError naming the argument `name` otherwise.
// Its length is read as list() reads it: an exception of its `__len__` other
// than TypeError passes unchanged, and a length that no list could hold is
// MemoryError; otherwise the iteration decides how many IDs there are.
bool arg_start_nodes(PyObject* object, const char* name, std::vector<PyGraphId>& out);

}  // namespace korvane::python
