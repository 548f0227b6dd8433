// Placeholder entry point; replaced by the binding layer.
#define PY_SSIZE_T_CLEAN
#include <Python.h>

static PyModuleDef korvane_module = {PyModuleDef_HEAD_INIT, "_korvane", nullptr, 0, nullptr,
                                     nullptr, nullptr, nullptr, nullptr};

PyMODINIT_FUNC PyInit__korvane(void) { return PyModuleDef_Init(&korvane_module); }
