#include "korvane/python/py.hpp"

#include <atomic>
#include <stdexcept>

namespace korvane::python {

PyObject* raise(PyObject* type, const std::string& message) {
  // Messages may carry bytes from outside that are not UTF-8 (an Arrow field
  // name inside a type's text, say); they are shown as backslash escapes so
  // that the exception keeps its type and its whole text.
  Ref text = Ref::steal(
      PyUnicode_DecodeUTF8(message.data(), static_cast<Py_ssize_t>(message.size()), "backslashreplace"));
  if (text) {
    PyErr_SetObject(type, text.get());
  }
  return nullptr;
}

PyObject* to_py_value_err(Error error) {
  return raise(PyExc_ValueError, std::move(error).to_string());
}

PyObject* to_py_runtime_err(Error error) {
  return raise(PyExc_RuntimeError, std::move(error).to_string());
}

PyObject* internal_error_type() {
  // Built once per process: the first caller creates it under the mutex,
  // which releases the interpreter while it waits.
  static std::atomic<PyObject*> type{nullptr};
  static PyMutex mutex;
  if (PyObject* existing = type.load(std::memory_order_acquire)) {
    return existing;
  }
  PyMutex_Lock(&mutex);
  PyObject* created = type.load(std::memory_order_relaxed);
  if (created == nullptr) {
    created = PyErr_NewExceptionWithDoc(
        "_korvane.InternalError",
        "A broken internal invariant of korvane (a bug, never caused by input).",
        PyExc_BaseException, nullptr);
    if (created != nullptr) {
      type.store(created, std::memory_order_release);
    }
  }
  PyMutex_Unlock(&mutex);
  return created;
}

PyObject* raise_programming_error(const std::string& message) {
  PyObject* type = internal_error_type();
  return type == nullptr ? nullptr : raise(type, message);
}

std::string type_name(PyObject* object) {
  Ref name = Ref::steal(PyType_GetName(Py_TYPE(object)));
  std::string_view text;
  if (!name || !PyUnicode_Check(name.get()) || !utf8_view(name.get(), text)) {
    PyErr_Clear();
    return Py_TYPE(object)->tp_name;
  }
  return std::string(text);
}

PyObject* raise_conversion_error(PyObject* object, const char* target) {
  return raise(PyExc_TypeError, concat({"'", type_name(object), "' object cannot be converted to '", target, "'"}));
}

std::string concat(std::initializer_list<std::string_view> parts) {
  size_t size = 0;
  for (std::string_view part : parts) {
    size += part.size();
  }
  std::string text;
  text.reserve(size);
  for (std::string_view part : parts) {
    text.append(part);
  }
  return text;
}

bool utf8_view(PyObject* str, std::string_view& out) {
  Py_ssize_t size = 0;
  const char* data = PyUnicode_AsUTF8AndSize(str, &size);
  if (data == nullptr) {
    return false;
  }
  out = std::string_view(data, static_cast<size_t>(size));
  return true;
}

DictItems::DictItems(PyObject* dict) : dict_(dict), size_(PyDict_GET_SIZE(dict)), remaining_(size_) {}

bool DictItems::next(Ref& key, Ref& value) {
  bool changed_size = false;
  bool found = false;
  PyObject* borrowed_key = nullptr;
  PyObject* borrowed_value = nullptr;
  // One step under the dict's lock (a no-op where the interpreter has a GIL),
  // with the item's references taken before the lock is left.
  Py_BEGIN_CRITICAL_SECTION(dict_);
  if (PyDict_GET_SIZE(dict_) != size_) {
    changed_size = true;
  } else if (PyDict_Next(dict_, &position_, &borrowed_key, &borrowed_value)) {
    found = true;
    key = Ref::borrow(borrowed_key);
    value = Ref::borrow(borrowed_value);
  }
  Py_END_CRITICAL_SECTION();
  if (changed_size) {
    return refuse("dictionary changed size during iteration");
  }
  if (!found) {
    return false;
  }
  if (remaining_ == 0) {
    return refuse("dictionary keys changed during iteration");
  }
  --remaining_;
  return true;
}

bool DictItems::refuse(const char* message) {
  failed_ = true;
  raise(PyExc_RuntimeError, message);
  return false;
}

namespace detail {

namespace {

void raise_programming_error_noexcept(const char* message) noexcept {
  PyObject* type = internal_error_type();
  if (type != nullptr) {
    PyErr_SetString(type, message);
  }
}

}  // namespace

void raise_current_exception() noexcept {
  try {
    throw;
  } catch (const std::bad_alloc&) {
    PyErr_NoMemory();
  } catch (const std::runtime_error& error) {
    PyErr_SetString(PyExc_RuntimeError, error.what());
  } catch (const std::exception& error) {
    raise_programming_error_noexcept(error.what());
  } catch (...) {
    raise_programming_error_noexcept("unknown C++ exception at the Python boundary");
  }
}

}  // namespace detail

}  // namespace korvane::python
