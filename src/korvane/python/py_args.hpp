// Argument handling of the binding layer: matching a call's positional and
// keyword arguments to a function's parameters, and converting argument
// objects to C++ values.
//
// Every parameter is positional-or-keyword; the first `required` parameters
// have no default. Matching reports, as TypeError naming the function:
// surplus positional arguments, unknown keywords, an argument given by
// position and by keyword, non-str keywords and missing required arguments.
//
// The `arg_*` conversions name their parameter: a TypeError raised while an
// argument is converted is re-raised as TypeError "argument '{}': {}" (the
// parameter, then the original message, which becomes the cause); other
// exceptions (OverflowError for a negative or too large count, encoding
// errors) pass unchanged.
//
// Thread safety: call while attached to the interpreter.
#pragma once

#include "korvane/python/py.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace korvane::python {

// Matches a vectorcall-style argument list (`args[0..nargs)` positional, then
// one value per name in the `kwnames` tuple, which may be nullptr). `out`
// receives a borrowed reference per parameter, nullptr for an absent optional
// parameter.
bool match_fastcall(const char* function, const char* const* names, size_t count, size_t required,
                    PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames, PyObject** out);
// The same for a tuple of positional arguments and a dict of keywords (either
// may be nullptr), as a type's constructor receives them.
bool match_tuple_dict(const char* function, const char* const* names, size_t count, size_t required,
                      PyObject* args, PyObject* kwargs, PyObject** out);

// The parameter list of one function, with `required` parameters first.
template <size_t N>
struct Params {
  const char* function;
  std::array<const char*, N> names;
  size_t required;

  using Values = std::array<PyObject*, N>;

  bool match(PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames, Values& out) const {
    return match_fastcall(function, names.data(), N, required, args, nargs, kwnames, out.data());
  }
  bool match(PyObject* args, PyObject* kwargs, Values& out) const {
    return match_tuple_dict(function, names.data(), N, required, args, kwargs, out.data());
  }
};

// Re-raises a pending TypeError as TypeError "argument '{name}': {message}";
// leaves other exceptions alone. Returns false.
bool argument_error(const char* name);

// Plain conversions (no argument context).
// An unsigned 64-bit count: the object's `__index__` integer, 0 to 2^64 - 1;
// TypeError for a non-integer, OverflowError for a negative or larger value.
bool to_u64(PyObject* object, uint64_t& out);
// The same integer where "none" is an answer: nullopt (true, no exception)
// when the object has no `__index__` (the interpreter's TypeError) or its
// integer is negative or above 2^64 - 1. Any other exception of the object's
// own `__index__`, OverflowError and KeyboardInterrupt included, passes
// unchanged: false with it set. (A TypeError of the hook itself cannot be
// told from the interpreter's and also means none.)
bool try_u64(PyObject* object, std::optional<uint64_t>& out);
// True or False or a NumPy boolean scalar; any other object (an int
// included) is a TypeError.
bool to_bool(PyObject* object, bool& out);
bool is_bool_like(PyObject* object);
// A str (or subclass) as UTF-8 text borrowed from the object; TypeError for
// any other object, the encoding error for a str that cannot be encoded.
bool to_str(PyObject* object, std::string_view& out);

// The number a Python value converts to for the conversions to values and
// to JSON: the first of these attempts that succeeds, in this order: an
// unsigned 64-bit integer, a signed 64-bit integer (both the object's
// `__index__` integer, the hook called once for both), a 64-bit float; none
// (monostate) when no attempt applies. The float is the object's own
// `__float__` where its type has one other than int's (a float is read as it
// is), else the float of its `__index__` integer, if within the float range.
// Only the interpreter's TypeError (no such hook, or a `__float__` result that
// is no float) and the OverflowError of a range check on the integer (out of
// the kind's range) mean "not this kind": they are cleared and the next
// attempt is tried. Any other exception of the object's own `__index__` or
// `__float__`, OverflowError, KeyboardInterrupt and MemoryError included,
// passes unchanged, as `int()` and `float()` let it through: false with it
// set. (A TypeError of a hook itself cannot be told from the interpreter's
// and also means "not this kind".)
using PyNumberValue = std::variant<std::monostate, uint64_t, int64_t, double>;
bool try_number(PyObject* object, PyNumberValue& out);

// TypeError "cannot convert {} {}" with the name of the object's type and
// `target` (for example "to DSL value"). Returns false.
bool raise_cannot_convert(PyObject* object, const char* target);

// Argument conversions; `object` nullptr means the argument was omitted
// (only for optional parameters, which default to None).
bool arg_u64(PyObject* object, const char* name, uint64_t& out);
bool arg_opt_u64(PyObject* object, const char* name, std::optional<uint64_t>& out);
bool arg_bool(PyObject* object, const char* name, bool& out);
bool arg_str(PyObject* object, const char* name, std::string_view& out);
// A file-system path (str, bytes or os.PathLike) through the interpreter's
// path conversion, as bytes in the file-system encoding. A path holding a NUL
// raises the conversion's ValueError.
bool arg_path(PyObject* object, const char* name, std::string& out);

// A list of Python ints.
template <class Range>
PyObject* u64_list_to_py(const Range& values) {
  Ref list = Ref::steal(PyList_New(static_cast<Py_ssize_t>(std::size(values))));
  if (!list) {
    return nullptr;
  }
  Py_ssize_t index = 0;
  for (const auto value : values) {
    PyObject* item = PyLong_FromUnsignedLongLong(static_cast<unsigned long long>(value));
    if (item == nullptr) {
      return nullptr;
    }
    PyList_SET_ITEM(list.get(), index++, item);
  }
  return list.release();
}

}  // namespace korvane::python
