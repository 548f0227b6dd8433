// The object model of the module's classes: how a C++ value lives inside a
// Python object, how the class's type object is made, the borrow flag that
// gives a method shared or exclusive access to its object, and the
// thread-affinity check of classes bound to their creating thread.
//
// A class `T` of the module provides:
//   static constexpr const char* kTypePath;    // internal type path for messages
//   static constexpr const char* kPythonName;  // the class's Python name
//   static constexpr bool kThreadBound;        // usable only on the creating thread
//   static PyTypeObject* type();               // the type object, created on first use
// and its type's spec (`class_spec<T>`, see graph.cpp) is named
// "_korvane.<Name>", uses `sizeof(Instance<T>)` as basic size and `dealloc<T>`
// (or a deallocator that ends by calling it) as its deallocator, and has the
// flags Py_TPFLAGS_DEFAULT | Py_TPFLAGS_IMMUTABLETYPE, plus
// Py_TPFLAGS_DISALLOW_INSTANTIATION for a class without a constructor (its
// objects are made by `wrap`). Every function in the spec goes through
// `guarded`.
//
// Borrow rules: a method holds a shared borrow (`Shared<T>`) or an exclusive
// borrow (`Exclusive<T>`) of its object for its whole duration. A shared
// borrow while an exclusive one is held fails with RuntimeError "Already
// mutably borrowed"; an exclusive borrow while any borrow is held fails with
// RuntimeError "Already borrowed". The flag is atomic, so objects usable from
// any thread stay consistent on free-threaded interpreters.
//
// Thread affinity: taking a borrow of an object of a thread-bound class from
// another thread raises the programming-error exception with
// "{} is unsendable, but sent to another thread" (the internal type path).
// Such an object released on another thread leaks its C++ value and reports
// RuntimeError "{} is unsendable, but is being dropped on another thread" as
// an unraisable exception.
//
// References returned by `Shared`/`Exclusive` are valid while the guard lives.
#pragma once

#include "korvane/python/py.hpp"

#include <atomic>
#include <cstdint>
#include <new>
#include <thread>
#include <type_traits>
#include <utility>

namespace korvane::python {

class BorrowFlag {
 public:
  bool try_shared() {
    int64_t state = state_.load(std::memory_order_relaxed);
    do {
      if (state == kExclusive) {
        return false;
      }
    } while (!state_.compare_exchange_weak(state, state + 1, std::memory_order_acquire,
                                           std::memory_order_relaxed));
    return true;
  }
  void release_shared() { state_.fetch_sub(1, std::memory_order_release); }

  bool try_exclusive() {
    int64_t expected = 0;
    return state_.compare_exchange_strong(expected, kExclusive, std::memory_order_acquire,
                                          std::memory_order_relaxed);
  }
  void release_exclusive() { state_.store(0, std::memory_order_release); }

 private:
  static constexpr int64_t kExclusive = -1;
  std::atomic<int64_t> state_{0};  // > 0: shared borrows, -1: exclusive
};

// The layout of an object of class T.
template <class T>
struct Instance {
  PyObject_HEAD
  BorrowFlag borrow;
  std::thread::id owner;  // the creating thread
  bool alive;             // `storage` holds a T
  alignas(T) unsigned char storage[sizeof(T)];

  static Instance* cast(PyObject* object) { return reinterpret_cast<Instance*>(object); }
  T& value() { return *std::launder(reinterpret_cast<T*>(storage)); }
};

// Raises the programming-error exception for use from another thread unless
// the calling thread is `owner`.
bool check_owner_thread(std::thread::id owner, const char* type_path);
// Reports RuntimeError "{} is unsendable, but is being dropped on another
// thread" as unraisable, keeping any exception already set.
void report_dropped_on_other_thread(const char* type_path);
// RuntimeError "Already borrowed" / "Already mutably borrowed"; return false.
bool raise_already_borrowed();
bool raise_already_mutably_borrowed();

// The spec of T's type: `name` ("_korvane.<Name>"), T's instance size, the
// class flags plus `extra_flags`, and `slots` (which must list `dealloc<T>`,
// or a deallocator that ends by calling it).
template <class T>
constexpr PyType_Spec class_spec(const char* name, PyType_Slot* slots, unsigned int extra_flags = 0) {
  return PyType_Spec{name, static_cast<int>(sizeof(Instance<T>)), 0,
                     static_cast<unsigned int>(Py_TPFLAGS_DEFAULT | Py_TPFLAGS_IMMUTABLETYPE) | extra_flags, slots};
}

// Creates a heap type from `spec`, whose name must be "_korvane.<Name>": the
// type's `__module__` becomes "_korvane" while its own name is the bare
// class name, also in the interpreter's messages.
PyTypeObject* create_type(PyType_Spec& spec);

// A type object created once per process on first use.
class LazyType {
 public:
  PyTypeObject* get(PyType_Spec& spec);

 private:
  std::atomic<PyTypeObject*> type_{nullptr};
  PyMutex mutex_{};
};

// Wraps `value` in a new object of `type` (T's type). The calling thread
// becomes the object's owner.
template <class T>
PyObject* wrap(PyTypeObject* type, T&& value) {
  PyObject* object = type->tp_alloc(type, 0);
  if (object == nullptr) {
    return nullptr;
  }
  auto* instance = Instance<std::decay_t<T>>::cast(object);
  new (&instance->borrow) BorrowFlag();
  new (&instance->owner) std::thread::id(std::this_thread::get_id());
  instance->alive = false;
  try {
    new (instance->storage) std::decay_t<T>(std::forward<T>(value));
  } catch (...) {
    Py_DECREF(object);
    throw;
  }
  instance->alive = true;
  return object;
}

template <class T>
PyObject* wrap(T&& value) {
  PyTypeObject* type = std::decay_t<T>::type();
  return type == nullptr ? nullptr : wrap(type, std::forward<T>(value));
}

// The deallocator of T's type.
template <class T>
void dealloc(PyObject* object) {
  auto* instance = Instance<T>::cast(object);
  PyTypeObject* type = Py_TYPE(object);
  if (PyType_HasFeature(type, Py_TPFLAGS_HAVE_GC)) {
    PyObject_GC_UnTrack(object);
  }
  if (instance->alive) {
    instance->alive = false;
    if (T::kThreadBound && instance->owner != std::this_thread::get_id()) {
      report_dropped_on_other_thread(T::kTypePath);  // the value is leaked
    } else {
      instance->value().~T();
    }
  }
  type->tp_free(object);
  Py_DECREF(type);
}

namespace detail {

// Checks that `object` is a T usable on this thread; returns its instance.
template <class T>
Instance<T>* checked_instance(PyObject* object) {
  PyTypeObject* type = T::type();
  if (type == nullptr) {
    return nullptr;
  }
  if (!PyObject_TypeCheck(object, type)) {
    raise_conversion_error(object, T::kPythonName);
    return nullptr;
  }
  auto* instance = Instance<T>::cast(object);
  if (T::kThreadBound && !check_owner_thread(instance->owner, T::kTypePath)) {
    return nullptr;
  }
  return instance;
}

// How a guard takes and gives back its kind of borrow, and what refusing it
// raises.
struct SharedAccess {
  static bool take(BorrowFlag& flag) { return flag.try_shared(); }
  static void give_back(BorrowFlag& flag) { flag.release_shared(); }
  static bool refuse() { return raise_already_mutably_borrowed(); }
};

struct ExclusiveAccess {
  static bool take(BorrowFlag& flag) { return flag.try_exclusive(); }
  static void give_back(BorrowFlag& flag) { flag.release_exclusive(); }
  static bool refuse() { return raise_already_borrowed(); }
};

// A borrow of a T object for the duration of a call.
template <class T, class Access>
class Borrow {
 public:
  Borrow() = default;
  Borrow(const Borrow&) = delete;
  Borrow& operator=(const Borrow&) = delete;
  ~Borrow() {
    if (instance_ != nullptr) {
      Access::give_back(instance_->borrow);
    }
  }

  // Type check, then thread check, then the borrow; false with the
  // exception set.
  bool acquire(PyObject* object) {
    Instance<T>* instance = checked_instance<T>(object);
    if (instance == nullptr) {
      return false;
    }
    if (!Access::take(instance->borrow)) {
      return Access::refuse();
    }
    instance_ = instance;
    return true;
  }

  T& operator*() const { return instance_->value(); }
  T* operator->() const { return &instance_->value(); }

 private:
  Instance<T>* instance_ = nullptr;
};

}  // namespace detail

// A shared borrow of a T object for the duration of a call.
template <class T>
using Shared = detail::Borrow<T, detail::SharedAccess>;

// An exclusive borrow of a T object for the duration of a call.
template <class T>
using Exclusive = detail::Borrow<T, detail::ExclusiveAccess>;

}  // namespace korvane::python
