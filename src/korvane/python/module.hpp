// Registration of the module's classes and function.
#pragma once

#include "korvane/python/py.hpp"

namespace korvane::python {

// Builds the process-wide worker pool (once per process; failures ignored),
// then adds the classes in their fixed order and last `worker_thread_count`.
// False with the first Python error met while adding.
bool register_module(PyObject* module);

}  // namespace korvane::python

namespace _korvane {

// The module's execution slot: TypeError for a non-module, -1 when
// registration fails, 0 on success.
int module_exec(PyObject* module);

}  // namespace _korvane
