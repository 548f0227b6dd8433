// The Python class `Kernel` (`korvane::python::PyKernel`): an expression
// kernel compiled from Polars expressions, and the conversions it needs:
// `serialize_polars_expr` (a Polars expression, or its JSON text, to
// expression JSON) and `py_to_value` (a Python object to a value of the
// expression language).
//
// Thread safety: a Kernel object is bound to the thread that created it (it
// is checked when it is handed to `Traversal`); it never changes after
// construction. The conversions must be called while attached to the
// interpreter.
#pragma once

#include "korvane/python/py.hpp"

#include <optional>
#include <string>

#include "korvane/dsl/kernel.hpp"
#include "korvane/dsl/value.hpp"

namespace korvane::python {

class PyKernel {
 public:
  static constexpr const char* kTypePath = "korvane::python::PyKernel";
  static constexpr const char* kPythonName = "Kernel";
  static constexpr bool kThreadBound = true;

  // The `Kernel` type object, created on first use.
  static PyTypeObject* type();

  dsl::DslKernel kernel;
};

// The expression JSON of `object`: a str is taken as the JSON text itself
// (unchecked; the parser reads it); anything else must be a Polars expression,
// whose `meta.serialize(format="json")` gives the text. An object without
// `meta` (its lookup raises AttributeError) raises TypeError "expected a
// Polars Expr or serialized Polars expression JSON"; any other exception of
// the lookup and the errors of `serialize` pass unchanged, and a result that
// is not a str raises the binding's conversion TypeError. nullopt with the
// exception set on failure.
std::optional<std::string> serialize_polars_expr(PyObject* object);

// The value of the expression language for a Python object, tried in this
// order: None, a bool (or NumPy bool), an unsigned 64-bit integer, a signed
// 64-bit integer (both through `__index__`), a float (the object's own
// `__float__`, which also decides for an `__index__` integer beyond both
// integer ranges; else such an integer itself, as an int beyond both ranges),
// a str, a list (items in order), a dict with str keys (fields in iteration
// order; other keys raise TypeError "struct keys must be strings"). Anything
// else (an int beyond the float range among them) raises TypeError "cannot
// convert {} to DSL value" with the type's name. An exception of the object's
// own `__index__` or `__float__`, an OverflowError included, passes unchanged
// (see `try_number`). Lists and dicts nested deeper than the interpreter
// allows, or than the value model's `kMaxDepth` levels ("value is nested
// deeper than 1000 levels"), raise RecursionError. nullopt with the exception
// set on failure.
std::optional<dsl::Value> py_to_value(PyObject* object);

}  // namespace korvane::python
