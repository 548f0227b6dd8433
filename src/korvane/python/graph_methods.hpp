// The Python-visible methods of `Graph`, one function each, in the calling
// convention of their method table entry (METH_FASTCALL | METH_KEYWORDS).
// The type object in graph.cpp lists them; each is wrapped by `guarded`.
#pragma once

#include "korvane/python/py.hpp"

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

}  // namespace korvane::python::graph_methods
