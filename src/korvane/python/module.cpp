// The extension module `_korvane`: multi-phase initialisation with one
// execution step, which builds the process-wide worker pool and adds the
// module's classes and its one function.
//
// The module keeps no per-module state: the worker pool and the type objects
// are process-wide and created once. It declares that it does not need the
// GIL; the classes bound to their creating thread check the calling thread,
// and the others guard their state with atomic borrow flags.
#include "korvane/python/module.hpp"

#include <cstdio>
#include <exception>

#include "korvane/pool.hpp"
#include "korvane/python/graph.hpp"
#include "korvane/python/kernel.hpp"
#include "korvane/python/py.hpp"
#include "korvane/python/results.hpp"
#include "korvane/python/stream.hpp"
#include "korvane/python/traversal.hpp"

namespace korvane::python {

namespace {

// The classes in the order they are added to the module.
using TypeGetter = PyTypeObject* (*)();
constexpr TypeGetter kClasses[] = {
    &PyGraph::type,
    &PyKernel::type,
    &PyTraversal::type,
    &PySearchResult::type,
    &stream::PySearchStream::type,
    &PySearchStats::type,
    &PySearchPath::type,
};

PyObject* worker_thread_count(PyObject* /*module*/, PyObject* /*unused*/) {
  return PyLong_FromSize_t(pool::thread_count());
}

PyMethodDef module_functions[] = {
    {"worker_thread_count", guarded<&worker_thread_count>, METH_NOARGS, "worker_thread_count()\n--\n\n"},
    {nullptr, nullptr, 0, nullptr},
};

// Builds the pool once per process; an existing pool stays in use and any
// failure is ignored (work submitted later creates a default pool).
void build_worker_pool() {
  try {
    pool::build_global(pool::available_parallelism());
  } catch (...) {
  }
}

}  // namespace

bool register_module(PyObject* module) {
  build_worker_pool();
  for (TypeGetter get_type : kClasses) {
    PyTypeObject* type = get_type();
    if (type == nullptr || PyModule_AddType(module, type) < 0) {
      return false;
    }
  }
  return PyModule_AddFunctions(module, module_functions) == 0;
}

}  // namespace korvane::python

namespace _korvane {

int module_exec(PyObject* module) {
  if (!PyModule_Check(module)) {
    korvane::python::raise_conversion_error(module, "PyModule");
    return -1;
  }
  try {
    return korvane::python::register_module(module) ? 0 : -1;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "%s\n", error.what());
    Py_FatalError("korvane: a programming error escaped the module's initialisation");
  } catch (...) {
    Py_FatalError("korvane: a programming error escaped the module's initialisation");
  }
}

}  // namespace _korvane

namespace {

PyModuleDef_Slot module_slots[] = {
    {Py_mod_exec, reinterpret_cast<void*>(&_korvane::module_exec)},
#ifdef Py_mod_gil
    {Py_mod_gil, Py_MOD_GIL_NOT_USED},
#endif
    {0, nullptr},
};

constexpr const char* kModuleDoc =
    "Canonical Python extension of the korvane library.\n"
    "\n"
    "All binding logic lives in the korvane library itself, behind its optional\n"
    "build switch for the Python bindings; this module only registers the bindings.\n"
    "\n"
    "Authors of downstream native-kernel extensions register their kernels with the\n"
    "library's load-time registration facility (korvane::traversal::registry:\n"
    "KernelEntry and TypedKernelEntry, submitted by static constructors) and can\n"
    "follow the built-in example extension, korvane::examples::kernels\n"
    "(the weighted_budget kernel).";

PyModuleDef module_def = {
    PyModuleDef_HEAD_INIT,
    "_korvane",
    kModuleDoc,
    0,
    nullptr,
    module_slots,
    nullptr,
    nullptr,
    nullptr,
};

}  // namespace

PyMODINIT_FUNC PyInit__korvane(void) { return PyModuleDef_Init(&module_def); }
