// The graph algorithm methods of `Graph`: walks, reachable nodes, shortest
// path, weakly connected components and degrees.
//
// Each method takes its arguments, checks the calling thread and borrows the
// Graph object (shared), then converts its ID arguments in signature order and
// then `max_depth`. Integer IDs try the graph's `_u64` form first, which needs
// no external ID objects; whenever that form cannot resolve an ID (not a node,
// or not a u64-keyed graph) the generic form runs and reports the error.
#include <optional>
#include <vector>

#include "korvane/python/graph.hpp"
#include "korvane/python/graph_methods.hpp"
#include "korvane/python/ids.hpp"
#include "korvane/python/py_args.hpp"
#include "korvane/python/py_class.hpp"

namespace korvane::python::graph_methods {

namespace {

using U64Walk = Result<std::optional<std::vector<uint64_t>>> (graph::Graph::*)(
    uint64_t, std::optional<uint64_t>) const;
using Walk = Result<std::vector<graph::GraphId>> (graph::Graph::*)(const graph::OwnedGraphId&,
                                                                    std::optional<uint64_t>) const;

// The result of a `_u64` walk: the list of ints, an error, or nullopt when
// the shortcut could not resolve the start.
std::optional<PyObject*> u64_walk_to_py(Result<std::optional<std::vector<uint64_t>>> walked) {
  if (!walked.ok()) {
    return to_py_value_err(std::move(walked).error());
  }
  if (!walked->has_value()) {
    return std::nullopt;
  }
  return u64_list_to_py(**walked);
}

PyObject* generic_walk(const graph::Graph& walk_graph, const PyGraphId& start, std::optional<uint64_t> max_depth,
                       Walk walk) {
  auto nodes = (walk_graph.*walk)(start.id, max_depth);
  if (!nodes.ok()) {
    return to_py_value_err(std::move(nodes).error());
  }
  return ids_to_py(*nodes);
}

// bfs / dfs: (start, max_depth=None).
PyObject* depth_limited_walk(const Params<2>& params, PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                             PyObject* kwnames, U64Walk u64_walk, Walk walk) {
  Params<2>::Values values;
  if (!params.match(args, nargs, kwnames, values)) {
    return nullptr;
  }
  Shared<PyGraph> py_graph;
  if (!py_graph.acquire(self)) {
    return nullptr;
  }
  std::optional<PyGraphId> start = arg_graph_id(values[0], "start");
  if (!start) {
    return nullptr;
  }
  std::optional<uint64_t> max_depth;
  if (!arg_opt_u64(values[1], "max_depth", max_depth)) {
    return nullptr;
  }
  const graph::Graph& walk_graph = *py_graph->graph;
  if (start->id.is_u64()) {
    if (auto done = u64_walk_to_py((walk_graph.*u64_walk)(start->id.as_u64(), max_depth))) {
      return *done;
    }
  }
  return generic_walk(walk_graph, *start, max_depth, walk);
}

using DegreeVector = const std::vector<uint64_t>& (graph::Repo::*)() const;

PyObject* degree_list(const char* function, PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                      PyObject* kwnames, DegreeVector vector) {
  const Params<0> params{function, {}, 0};
  Params<0>::Values values;
  if (!params.match(args, nargs, kwnames, values)) {
    return nullptr;
  }
  Shared<PyGraph> py_graph;
  if (!py_graph.acquire(self)) {
    return nullptr;
  }
  return u64_list_to_py((py_graph->graph->repo.*vector)());
}

}  // namespace

PyObject* bfs(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  static constexpr Params<2> kParams{"bfs", {"start", "max_depth"}, 1};
  return depth_limited_walk(kParams, self, args, nargs, kwnames, &graph::Graph::bfs_u64, &graph::Graph::bfs);
}

PyObject* dfs(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  static constexpr Params<2> kParams{"dfs", {"start", "max_depth"}, 1};
  return depth_limited_walk(kParams, self, args, nargs, kwnames, &graph::Graph::dfs_u64, &graph::Graph::dfs);
}

PyObject* reachable_nodes(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  static constexpr Params<1> kParams{"reachable_nodes", {"start"}, 1};
  Params<1>::Values values;
  if (!kParams.match(args, nargs, kwnames, values)) {
    return nullptr;
  }
  Shared<PyGraph> py_graph;
  if (!py_graph.acquire(self)) {
    return nullptr;
  }
  std::optional<PyGraphId> start = arg_graph_id(values[0], "start");
  if (!start) {
    return nullptr;
  }
  const graph::Graph& walk_graph = *py_graph->graph;
  if (start->id.is_u64()) {
    if (auto done = u64_walk_to_py(walk_graph.reachable_nodes_u64(start->id.as_u64()))) {
      return *done;
    }
  }
  return generic_walk(walk_graph, *start, std::nullopt, &graph::Graph::bfs);
}

PyObject* shortest_path(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  static constexpr Params<2> kParams{"shortest_path", {"source", "target"}, 2};
  Params<2>::Values values;
  if (!kParams.match(args, nargs, kwnames, values)) {
    return nullptr;
  }
  Shared<PyGraph> py_graph;
  if (!py_graph.acquire(self)) {
    return nullptr;
  }
  std::optional<PyGraphId> source = arg_graph_id(values[0], "source");
  if (!source) {
    return nullptr;
  }
  std::optional<PyGraphId> target = arg_graph_id(values[1], "target");
  if (!target) {
    return nullptr;
  }
  const graph::Graph& search_graph = *py_graph->graph;
  if (source->id.is_u64() && target->id.is_u64()) {
    graph::graph::ShortestPathOutcome outcome =
        search_graph.shortest_path_u64(source->id.as_u64(), target->id.as_u64());
    if (auto* found = std::get_if<graph::graph::ShortestPathFound>(&outcome)) {
      return u64_list_to_py(found->path);
    }
    if (std::holds_alternative<graph::graph::ShortestPathNone>(outcome)) {
      Py_RETURN_NONE;
    }
    if (auto* error = std::get_if<Error>(&outcome)) {
      return to_py_value_err(std::move(*error));
    }
  }
  auto path = search_graph.shortest_path(source->id, target->id);
  if (!path.ok()) {
    return to_py_value_err(std::move(path).error());
  }
  if (!path->has_value()) {
    Py_RETURN_NONE;
  }
  return ids_to_py(**path);
}

PyObject* out_degrees(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return degree_list("out_degrees", self, args, nargs, kwnames, &graph::Repo::out_degrees);
}

PyObject* in_degrees(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return degree_list("in_degrees", self, args, nargs, kwnames, &graph::Repo::in_degrees);
}

PyObject* degrees(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return degree_list("degrees", self, args, nargs, kwnames, &graph::Repo::degrees);
}

PyObject* weakly_connected_components(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                                      PyObject* kwnames) {
  static constexpr Params<0> kParams{"weakly_connected_components", {}, 0};
  Params<0>::Values values;
  if (!kParams.match(args, nargs, kwnames, values)) {
    return nullptr;
  }
  Shared<PyGraph> py_graph;
  if (!py_graph.acquire(self)) {
    return nullptr;
  }
  const graph::Graph& walk_graph = *py_graph->graph;
  if (auto u64_components = walk_graph.weakly_connected_components_u64()) {
    return u64_components_to_py(*u64_components);
  }
  return components_to_py(walk_graph.weakly_connected_components());
}

}  // namespace korvane::python::graph_methods
