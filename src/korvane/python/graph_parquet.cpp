// `Graph.from_parquet` and `Graph.set_payloads`.
//
// from_parquet converts both paths and the payload mode before any file is
// opened, then loads eagerly (every column) or topology-only ("lazy": the
// payload tables start without columns and keep the paths for reads on
// demand). set_payloads imports both tables, refuses while another holder
// of the graph exists, then replaces both payload tables or nothing, and on
// success empties the typed payload cache.
#include <string>
#include <string_view>

#include "korvane/graph/payload_replacement.hpp"
#include "korvane/python/graph_methods.hpp"
#include "korvane/text.hpp"

namespace korvane::python::graph_methods {

PyObject* from_parquet(PyObject* /*cls*/, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  static constexpr Params<3> kParams{"from_parquet", {"nodes", "edges", "payloads"}, 2};
  Params<3>::Values values;
  if (!kParams.match(args, nargs, kwnames, values)) {
    return nullptr;
  }
  traversal::typed::ParquetPaths paths;
  if (!arg_path(values[0], "nodes", paths.nodes) || !arg_path(values[1], "edges", paths.edges)) {
    return nullptr;
  }
  std::string_view mode = "eager";
  if (values[2] != nullptr && !arg_str(values[2], "payloads", mode)) {
    return nullptr;
  }
  if (mode != "eager" && mode != "lazy") {
    return raise(PyExc_ValueError, concat({"payloads must be 'eager' or 'lazy', got ", text::quoted(mode)}));
  }
  const bool lazy = mode == "lazy";
  Result<graph::Graph> built = lazy ? graph::Graph::from_parquet_topology(paths) : graph::Graph::from_parquet(paths);
  if (!built.ok()) {
    return to_py_value_err(std::move(built).error());
  }
  PyGraph value;
  value.payloads = PyParquetPayloads{std::move(paths), lazy};
  value.graph = std::make_shared<graph::Graph>(std::move(built).value());
  // Always a Graph, whatever class the method was called on.
  return wrap(std::move(value));
}

PyObject* set_payloads(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  static constexpr Params<2> kParams{"set_payloads", {"nodes", "edges"}, 2};
  Params<2>::Values values;
  Exclusive<PyGraph> py_graph;
  if (!kParams.match(args, nargs, kwnames, values) || !py_graph.acquire(self)) {
    return nullptr;
  }
  ImportedTables tables;
  if (!import_tables(values[0], values[1], tables)) {
    return nullptr;
  }
  Status sole = graph::graph::require_sole_handle(py_graph->graph);
  if (!sole.ok()) {
    return to_py_runtime_err(std::move(sole).error());
  }
  std::shared_ptr<arrow::RecordBatch> nodes;
  std::shared_ptr<arrow::RecordBatch> edges;
  if (!single_batches(std::move(tables), nodes, edges)) {
    return nullptr;
  }
  Status replaced = graph::graph::replace_payloads(py_graph->graph, std::move(nodes), std::move(edges));
  if (!replaced.ok()) {
    return to_py_value_err(std::move(replaced).error());
  }
  // The next typed search decodes from the new tables.
  py_graph->typed_cache.clear();
  Py_RETURN_NONE;
}

}  // namespace korvane::python::graph_methods
