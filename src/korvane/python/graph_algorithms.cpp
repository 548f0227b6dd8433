// The graph algorithm methods of `Graph`: walks, reachable nodes, shortest
// path, weakly connected components and degrees.
//
// Each method takes its arguments, checks the calling thread and borrows the
// Graph object (shared), then converts its ID arguments in signature order and
// then `max_depth`. Integer IDs try the graph's `_u64` form first, which needs
// no external ID objects; whenever that form cannot resolve an ID (not a node,
// or not a u64-keyed graph) the generic form runs and reports the error.
#include <cstddef>
#include <optional>
#include <vector>

#include "korvane/python/graph_methods.hpp"
#include "korvane/python/ids.hpp"

namespace korvane::python::graph_methods {

namespace {

using Walk = Result<std::vector<graph::GraphId>> (graph::Graph::*)(const graph::OwnedGraphId&,
                                                                    std::optional<uint64_t>) const;

// bfs / dfs: (start, max_depth=None); reachable_nodes: (start), a walk without
// a depth limit. An integer start first runs `u64_walk(graph, start,
// max_depth)`, the `_u64` form; when that gives nullopt (it could not resolve
// the start) the generic `walk` runs and reports the error.
template <size_t N, class WalkU64>
PyObject* walk_method(const Params<N>& params, PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                      PyObject* kwnames, const WalkU64& u64_walk, Walk walk) {
  static_assert(N == 1 || N == 2, "a walk takes the start and optionally max_depth");
  typename Params<N>::Values values;
  Shared<PyGraph> py_graph;
  if (!enter_method(params, self, args, nargs, kwnames, values, py_graph)) {
    return nullptr;
  }
  std::optional<PyGraphId> start = arg_graph_id(values[0], "start");
  if (!start) {
    return nullptr;
  }
  std::optional<uint64_t> max_depth;
  if constexpr (N == 2) {
    if (!arg_opt_u64(values[1], "max_depth", max_depth)) {
      return nullptr;
    }
  }
  const graph::Graph& walk_graph = *py_graph->graph;
  if (start->id.is_u64()) {
    Result<std::optional<std::vector<uint64_t>>> walked = u64_walk(walk_graph, start->id.as_u64(), max_depth);
    if (!walked.ok()) {
      return to_py_value_err(std::move(walked).error());
    }
    if (walked->has_value()) {
      return u64_list_to_py(**walked);
    }
  }
  auto nodes = (walk_graph.*walk)(start->id, max_depth);
  if (!nodes.ok()) {
    return to_py_value_err(std::move(nodes).error());
  }
  return ids_to_py(*nodes);
}

using DegreeVector = const std::vector<uint64_t>& (graph::Repo::*)() const;

PyObject* degree_list(const char* function, PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                      PyObject* kwnames, DegreeVector vector) {
  const Params<0> params{function, {}, 0};
  Params<0>::Values values;
  Shared<PyGraph> py_graph;
  if (!enter_method(params, self, args, nargs, kwnames, values, py_graph)) {
    return nullptr;
  }
  return u64_list_to_py((py_graph->graph->repo.*vector)());
}

}  // namespace

PyObject* bfs(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  static constexpr Params<2> kParams{"bfs", {"start", "max_depth"}, 1};
  return walk_method(
      kParams, self, args, nargs, kwnames,
      [](const graph::Graph& walk_graph, uint64_t start, std::optional<uint64_t> max_depth) {
        return walk_graph.bfs_u64(start, max_depth);
      },
      &graph::Graph::bfs);
}

PyObject* dfs(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  static constexpr Params<2> kParams{"dfs", {"start", "max_depth"}, 1};
  return walk_method(
      kParams, self, args, nargs, kwnames,
      [](const graph::Graph& walk_graph, uint64_t start, std::optional<uint64_t> max_depth) {
        return walk_graph.dfs_u64(start, max_depth);
      },
      &graph::Graph::dfs);
}

PyObject* reachable_nodes(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  static constexpr Params<1> kParams{"reachable_nodes", {"start"}, 1};
  return walk_method(
      kParams, self, args, nargs, kwnames,
      [](const graph::Graph& walk_graph, uint64_t start, std::optional<uint64_t> /*max_depth*/) {
        return walk_graph.reachable_nodes_u64(start);
      },
      &graph::Graph::bfs);
}

PyObject* shortest_path(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  static constexpr Params<2> kParams{"shortest_path", {"source", "target"}, 2};
  Params<2>::Values values;
  Shared<PyGraph> py_graph;
  if (!enter_method(kParams, self, args, nargs, kwnames, values, py_graph)) {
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
  Shared<PyGraph> py_graph;
  if (!enter_method(kParams, self, args, nargs, kwnames, values, py_graph)) {
    return nullptr;
  }
  const graph::Graph& walk_graph = *py_graph->graph;
  if (auto u64_components = walk_graph.weakly_connected_components_u64()) {
    return u64_components_to_py(*u64_components);
  }
  return components_to_py(walk_graph.weakly_connected_components());
}

}  // namespace korvane::python::graph_methods
