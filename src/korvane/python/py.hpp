// The binding layer's basic tools over the raw CPython C API: an owned
// reference, raising exceptions, the mapping of the system's errors to Python
// exceptions, the programming-error exception, and the guard that keeps C++
// exceptions from crossing into the interpreter.
//
// Conventions of every binding function: a function returning `PyObject*`
// returns a new reference, or nullptr with a Python exception set; a function
// returning `bool` returns false with a Python exception set. Nothing is
// printed.
//
// Thread safety: every function here must be called while attached to the
// interpreter (holding the GIL where the interpreter has one).
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <exception>
#include <initializer_list>
#include <new>
#include <string>
#include <string_view>
#include <utility>

#include "korvane/error.hpp"

namespace korvane::python {

// An owned (strong) reference, released when the Ref goes.
class Ref {
 public:
  Ref() = default;
  // Takes over a new reference (nullptr allowed).
  static Ref steal(PyObject* object) { return Ref(object); }
  // Adds a reference to a borrowed one.
  static Ref borrow(PyObject* object) {
    Py_XINCREF(object);
    return Ref(object);
  }

  Ref(const Ref&) = delete;
  Ref& operator=(const Ref&) = delete;
  Ref(Ref&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
  Ref& operator=(Ref&& other) noexcept {
    if (this != &other) {
      Py_XDECREF(object_);
      object_ = std::exchange(other.object_, nullptr);
    }
    return *this;
  }
  ~Ref() { Py_XDECREF(object_); }

  PyObject* get() const { return object_; }
  // Hands the reference to the caller.
  PyObject* release() { return std::exchange(object_, nullptr); }
  explicit operator bool() const { return object_ != nullptr; }

 private:
  explicit Ref(PyObject* object) : object_(object) {}
  PyObject* object_ = nullptr;
};

// Sets `type(message)` as the current exception; returns nullptr. Bytes of
// `message` that are not UTF-8 appear as backslash escapes (\xff).
PyObject* raise(PyObject* type, const std::string& message);

// The system's error as ValueError / RuntimeError whose single argument is
// the error's full chain (`Error::to_string()`). Return nullptr.
PyObject* to_py_value_err(Error error);
PyObject* to_py_runtime_err(Error error);

// Runs `release`, which drops objects whose release may call back into
// Python code (the release callbacks of imported Arrow data), with any
// pending exception set aside: Python code cannot run while one is pending.
// The pending exception is restored afterwards; one that `release` itself
// leaves behind is reported as unraisable.
template <class F>
void release_with_exception_set_aside(F&& release) {
  PyObject* pending = PyErr_GetRaisedException();
  std::forward<F>(release)();
  if (PyErr_Occurred() != nullptr) {
    PyErr_WriteUnraisable(nullptr);
  }
  PyErr_SetRaisedException(pending);
}

// The programming-error exception class (`_korvane.InternalError`, derived
// from BaseException so that `except Exception` does not catch it). Created
// once per process; nullptr with an exception set if that fails.
PyObject* internal_error_type();
// Raises the programming-error exception with `message`; returns nullptr.
PyObject* raise_programming_error(const std::string& message);

// The type name of an object (`__name__` of its type) for messages.
std::string type_name(PyObject* object);

// "'{type}' object cannot be converted to '{target}'" as TypeError: the
// standard error of a failed conversion. Returns nullptr.
PyObject* raise_conversion_error(PyObject* object, const char* target);

// A Python str as UTF-8 text, borrowed from the str object (valid while it
// lives). False, with the encoding error set, for a str that cannot be
// encoded; the object must be a str.
bool utf8_view(PyObject* str, std::string_view& out);

// The parts joined into one text (messages are built with it).
std::string concat(std::initializer_list<std::string_view> parts);

// A new Python str from UTF-8 text.
inline PyObject* str_to_py(std::string_view text) {
  return PyUnicode_FromStringAndSize(text.data(), static_cast<Py_ssize_t>(text.size()));
}

// Walks the items of a dict (or dict subclass) in its iteration order,
// refusing changes made to the dict while the walk runs, which Python code
// called during the walk could make: a size that differs from the size at
// the start is "dictionary changed size during iteration", and more items
// than the dict held at the start (keys replaced while the size stayed the
// same) is "dictionary keys changed during iteration". A walk that meets
// fewer items simply ends. A change is refused as Python's own iteration of
// a dict refuses it: with RuntimeError carrying that message.
class DictItems {
 public:
  explicit DictItems(PyObject* dict);
  DictItems(const DictItems&) = delete;
  DictItems& operator=(const DictItems&) = delete;

  // The next key and value as new references; false at the end, and false
  // with RuntimeError raised and `failed()` true on a change.
  bool next(Ref& key, Ref& value);
  bool failed() const { return failed_; }

 private:
  // Refuses a change with RuntimeError `message`; false.
  bool refuse(const char* message);

  PyObject* dict_;
  Py_ssize_t size_;       // the dict's size when the walk began
  Py_ssize_t remaining_;  // items the walk may still yield
  Py_ssize_t position_ = 0;
  bool failed_ = false;
};

// One level of recursion of a conversion that descends into nested Python or
// system values: deep or cyclic nesting raises RecursionError instead of
// exhausting the C stack. `entered()` is false with the exception set.
class RecursionGuard {
 public:
  explicit RecursionGuard(const char* where) : entered_(Py_EnterRecursiveCall(where) == 0) {}
  RecursionGuard(const RecursionGuard&) = delete;
  RecursionGuard& operator=(const RecursionGuard&) = delete;
  ~RecursionGuard() {
    if (entered_) {
      Py_LeaveRecursiveCall();
    }
  }
  bool entered() const { return entered_; }

 private:
  bool entered_;
};

namespace detail {

template <class R>
R failure_value() {
  if constexpr (std::is_pointer_v<R>) {
    return nullptr;
  } else {
    return static_cast<R>(-1);
  }
}

// Turns a C++ exception in flight into the matching Python exception.
void raise_current_exception() noexcept;

template <auto Fn>
struct Guarded;

template <class R, class... A, R (*Fn)(A...)>
struct Guarded<Fn> {
  static R call(A... args) noexcept {
    try {
      return Fn(args...);
    } catch (...) {
      raise_current_exception();
      return failure_value<R>();
    }
  }
};

}  // namespace detail

// `guarded<&f>` is `f` with the binding boundary's exception barrier: a
// `ProgrammingError` (or any other C++ exception) escaping `f` is raised as the
// programming-error exception, except that std::bad_alloc is raised as
// MemoryError and a std::runtime_error (a resource the system refused: a
// thread or a mutex, std::system_error) as RuntimeError with its text; `f`'s
// failure value (nullptr or -1) is returned. Every function handed to the
// interpreter goes through it.
template <auto Fn>
inline constexpr auto guarded = &detail::Guarded<Fn>::call;

}  // namespace korvane::python
