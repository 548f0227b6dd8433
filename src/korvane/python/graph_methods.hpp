// The Python-visible methods of `Graph`, one function each, in the calling
// convention of their method table entry (METH_FASTCALL | METH_KEYWORDS).
// The type object in graph.cpp lists them; each is wrapped by `guarded`.
#pragma once

#include "korvane/python/py.hpp"

#include <cstddef>
#include <memory>

#include "korvane/python/arrow_import.hpp"
#include "korvane/python/graph.hpp"
#include "korvane/python/py_args.hpp"
#include "korvane/python/py_class.hpp"

namespace korvane::python::graph_methods {

// Graph algorithms (graph_algorithms.cpp).
PyObject* bfs(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);
PyObject* dfs(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);
PyObject* reachable_nodes(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);
PyObject* shortest_path(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);
PyObject* out_degrees(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);
PyObject* in_degrees(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);
PyObject* degrees(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);
PyObject* weakly_connected_components(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                                      PyObject* kwnames);

// The expression-kernel search (traversal.cpp).
PyObject* search(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);

// The native-kernel searches (graph_native.cpp).
PyObject* search_kernel(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);
PyObject* search_kernel_batches(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);

// Parquet loading (a class method: `cls` is the class it was called on) and
// payload replacement (graph_parquet.cpp).
PyObject* from_parquet(PyObject* cls, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);
PyObject* set_payloads(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);

// The nodes and edges arguments of `Graph(...)` and `set_payloads`: both
// imported, nodes first (see import_arrow_table), and then each table's only
// record batch, nodes first (see one_batch). False with the exception set.
struct ImportedTables {
  ImportedTable nodes;
  ImportedTable edges;
};
bool import_tables(PyObject* nodes, PyObject* edges, ImportedTables& out);
bool single_batches(ImportedTables tables, std::shared_ptr<arrow::RecordBatch>& nodes,
                    std::shared_ptr<arrow::RecordBatch>& edges);

// The first two steps of every method: match the call's arguments to
// `params`, then borrow the Graph object (shared), which checks the calling
// thread first. False with the exception set; the arguments themselves are
// converted afterwards, by the method.
template <size_t N>
bool enter_method(const Params<N>& params, PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                  PyObject* kwnames, typename Params<N>::Values& values, Shared<PyGraph>& py_graph) {
  return params.match(args, nargs, kwnames, values) && py_graph.acquire(self);
}

}  // namespace korvane::python::graph_methods
