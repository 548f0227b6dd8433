#include "korvane/python/py_class.hpp"

#include <cstring>
#include <string>

namespace korvane::python {

bool check_owner_thread(std::thread::id owner, const char* type_path) {
  if (owner == std::this_thread::get_id()) {
    return true;
  }
  raise_programming_error(concat({type_path, " is unsendable, but sent to another thread"}));
  return false;
}

void report_dropped_on_other_thread(const char* type_path) {
  PyObject* pending = PyErr_GetRaisedException();
  PyErr_SetString(PyExc_RuntimeError,
                  concat({type_path, " is unsendable, but is being dropped on another thread"}).c_str());
  PyErr_WriteUnraisable(nullptr);
  PyErr_SetRaisedException(pending);
}

bool raise_already_borrowed() {
  raise(PyExc_RuntimeError, "Already borrowed");
  return false;
}

bool raise_already_mutably_borrowed() {
  raise(PyExc_RuntimeError, "Already mutably borrowed");
  return false;
}

PyTypeObject* create_type(PyType_Spec& spec) {
  const char* dot = std::strrchr(spec.name, '.');
  KV_CHECK(dot != nullptr, "class spec names must be qualified by the module name");
  // A qualified spec name gives the type its `__module__`; the type keeps its
  // own copy of the name, which is then pointed past the module prefix so
  // that the type's name is the bare class name.
  auto* type = reinterpret_cast<PyTypeObject*>(PyType_FromSpec(&spec));
  if (type == nullptr) {
    return nullptr;
  }
  const char* qualified = type->tp_name;
  type->tp_name = std::strrchr(qualified, '.') + 1;
  return type;
}

PyTypeObject* LazyType::get(PyType_Spec& spec) {
  if (PyTypeObject* existing = type_.load(std::memory_order_acquire)) {
    return existing;
  }
  struct Lock {
    explicit Lock(PyMutex& mutex) : mutex(mutex) { PyMutex_Lock(&mutex); }
    ~Lock() { PyMutex_Unlock(&mutex); }
    PyMutex& mutex;
  } lock(mutex_);
  PyTypeObject* type = type_.load(std::memory_order_relaxed);
  if (type == nullptr) {
    type = create_type(spec);
    if (type != nullptr) {
      type_.store(type, std::memory_order_release);
    }
  }
  return type;
}

}  // namespace korvane::python
