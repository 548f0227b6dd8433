/*
 * Builds the Python type for an in-memory graph and binds its constructor, two read-only counts
 * and method table to C++ functions. Construction runs from two Arrow streams through one record
 * batch each into a graph, which is then held by a shared handle inside the Python object. The
 * getters borrow that object before reading it, while the table's methods are implemented in
 * `graph_methods` and only registered here. Failures travel as a null or false result with the
 * Python exception already set, so callers just return. The tables feed the slots, the slots feed
 * the spec, and `PyGraph::type` turns the spec into the type on demand.
 */
#include "korvane/python/graph.hpp"

#include "korvane/python/arrow_import.hpp"
#include "korvane/python/graph_methods.hpp"
#include "korvane/python/py_args.hpp"
#include "korvane/python/py_class.hpp"

namespace korvane::python {

namespace {

// Graph(nodes, edges): import both tables, take each one's only batch, then
// validate and build the graph. The first failure raises.
PyObject* graph_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
  // The trailing 2 is the number of required arguments, so neither table may be omitted.
  static constexpr Params<2> kParams{"Graph", {"nodes", "edges"}, 2};
  Params<2>::Values values;
  graph_methods::ImportedTables tables;
  std::shared_ptr<arrow::RecordBatch> nodes;
  std::shared_ptr<arrow::RecordBatch> edges;
  // The chain stops at the first failure. Both streams are read to their end before either batch
  // count is checked: if `nodes` has three batches and `edges` is no Arrow stream, the error is
  // about `edges`.
  if (!kParams.match(args, kwargs, values) || !graph_methods::import_tables(values[0], values[1], tables) ||
      !graph_methods::single_batches(std::move(tables), nodes, edges)) {
    return nullptr;
  }
  Result<graph::Graph> built = graph::Graph::from_tables(std::move(nodes), std::move(edges));
  if (!built.ok()) {
    return to_py_value_err(std::move(built).error());
  }
  // `payloads` stays empty, which marks a graph that did not come from Parquet files.
  PyGraph value;
  value.graph = std::make_shared<graph::Graph>(std::move(built).value());
  return wrap(type, std::move(value));
}

// `acquire` fails on a thread other than the object's creator. The borrow lasts until `graph` goes
// out of scope, after the count has been read.
PyObject* get_node_count(PyObject* self, void*) {
  Shared<PyGraph> graph;
  if (!graph.acquire(self)) {
    return nullptr;
  }
  return PyLong_FromSize_t(graph->graph->repo.node_count());
}

PyObject* get_edge_count(PyObject* self, void*) {
  Shared<PyGraph> graph;
  if (!graph.acquire(self)) {
    return nullptr;
  }
  return PyLong_FromSize_t(graph->graph->repo.edge_count());
}

// `Fn` is a template argument, so each method gets its own plain function, as a C table needs. The
// cast through `void (*)()` discards the four-argument signature, and the flags tell CPython how
// to call it: change one only together with the other.
template <auto Fn>
constexpr PyMethodDef method(const char* name, const char* doc) {
  return PyMethodDef{name, reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(guarded<Fn>)),
                     METH_FASTCALL | METH_KEYWORDS, doc};
}

// CPython takes the text before `--` as the signature that `inspect` shows and the rest as the
// docstring. Defaults written there are display only; the real ones come from each method's own
// argument handling. `from_parquet` is spelled out because `method` cannot add `METH_CLASS`. The
// null entry ends the table.
PyMethodDef graph_method_table[] = {
    method<&graph_methods::bfs>("bfs", "bfs($self, start, max_depth=None)\n--\n\n"),
    method<&graph_methods::dfs>("dfs", "dfs($self, start, max_depth=None)\n--\n\n"),
    method<&graph_methods::reachable_nodes>("reachable_nodes", "reachable_nodes($self, start)\n--\n\n"),
    method<&graph_methods::shortest_path>("shortest_path", "shortest_path($self, source, target)\n--\n\n"),
    method<&graph_methods::out_degrees>("out_degrees", "out_degrees($self)\n--\n\n"),
    method<&graph_methods::in_degrees>("in_degrees", "in_degrees($self)\n--\n\n"),
    method<&graph_methods::degrees>("degrees", "degrees($self)\n--\n\n"),
    method<&graph_methods::weakly_connected_components>("weakly_connected_components",
                                                        "weakly_connected_components($self)\n--\n\n"),
    method<&graph_methods::search>("search", "search($self, traversal)\n--\n\n"),
    method<&graph_methods::search_kernel>(
        "search_kernel",
        "search_kernel($self, name, params, start_nodes, max_depth=None, max_paths=None, strategy=\"dfs\", "
        "parallel=True, intermediate_states=False, progress=False, max_visits_per_node=1)\n--\n\n"
        "Runs a natively registered kernel, selected by `name`, with run-time `params`.\n"
        "\n"
        "`params` is converted to a JSON value and passed unchanged to the kernel's builder\n"
        "(`korvane::try_build_kernel` for legacy kernels). No ID remapping happens here: the\n"
        "Python layer above is responsible for translating node-label-valued params (for\n"
        "example `target`) into engine IDs before calling. Results are marshalled exactly as\n"
        "for `search`."),
    method<&graph_methods::search_kernel_batches>(
        "search_kernel_batches",
        "search_kernel_batches($self, name, params, start_nodes, max_depth=None, max_paths=None, "
        "strategy=\"dfs\", parallel=True, intermediate_states=False, progress=False, max_visits_per_node=1, "
        "batch_size=1024)\n--\n\n"),
    PyMethodDef{"from_parquet",
                reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(guarded<&graph_methods::from_parquet>)),
                METH_FASTCALL | METH_KEYWORDS | METH_CLASS,
                "from_parquet($cls, nodes, edges, payloads=\"eager\")\n--\n\n"},
    method<&graph_methods::set_payloads>(
        "set_payloads",
        "set_payloads($self, nodes, edges)\n--\n\n"
        "Replaces the payload tables in place, reusing the existing topology.\n"
        "\n"
        "Used by lazy graphs to have column-projected payload batches before a search.\n"
        "This is only used for optimizations, for example in cases where nodes/edges contain many columns\n"
        "and we want to lazily pull their payloads to reduce memory strain.\n"
        "Each table must have one row per node/edge in internal-ID order."),
    {nullptr, nullptr, 0, nullptr},
};

// With a null setter, assigning to either property raises AttributeError.
PyGetSetDef graph_getset_table[] = {
    {"node_count", guarded<&get_node_count>, nullptr, nullptr, nullptr},
    {"edge_count", guarded<&get_edge_count>, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// There is no `Py_tp_init`: `graph_new` does the whole construction.
PyType_Slot graph_slots[] = {
    {Py_tp_doc, const_cast<char*>("Graph(nodes, edges)\n--\n\n")},
    {Py_tp_new, reinterpret_cast<void*>(guarded<&graph_new>)},
    {Py_tp_dealloc, reinterpret_cast<void*>(&dealloc<PyGraph>)},
    {Py_tp_methods, graph_method_table},
    {Py_tp_getset, graph_getset_table},
    {0, nullptr},
};

PyType_Spec graph_spec = class_spec<PyGraph>("_korvane.Graph", graph_slots);

}  // namespace

// If `edges` fails, `out.nodes` stays filled, so `out` is usable only after true.
bool graph_methods::import_tables(PyObject* nodes, PyObject* edges, ImportedTables& out) {
  return import_arrow_table(nodes, "nodes", out.nodes) && import_arrow_table(edges, "edges", out.edges);
}

// An empty table or one split into several batches is refused, since batches are never joined.
// `nodes` may already be set when `edges` fails.
bool graph_methods::single_batches(ImportedTables tables, std::shared_ptr<arrow::RecordBatch>& nodes,
                                   std::shared_ptr<arrow::RecordBatch>& edges) {
  nodes = one_batch(std::move(tables.nodes), "nodes");
  if (nodes == nullptr) {
    return false;
  }
  edges = one_batch(std::move(tables.edges), "edges");
  return edges != nullptr;
}

// The holder is local to the function, so it is set up at the first call and shared by later ones.
PyTypeObject* PyGraph::type() {
  static LazyType type;
  return type.get(graph_spec);
}

}  // namespace korvane::python
