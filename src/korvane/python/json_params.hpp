// `py_dict_to_json`: the parameters of a native kernel, given as a Python
// object, as a JSON value (the kernel's builder reads them).
//
// The kinds are tried in this order; the first that applies decides:
//   1. None -> null;
//   2. a bool (or a NumPy boolean scalar) -> a boolean (so True is never 1);
//   3. an unsigned 64-bit integer (an int from 0 to 2^64 - 1, or an object
//      whose `__index__` gives one) -> a non-negative integer;
//   4. a signed 64-bit integer (an int from -2^63 to -1) -> a negative integer;
//   5. a 64-bit float (a float; an object's own `__float__`, which also
//      decides for an `__index__` integer beyond both integer ranges; else
//      such an integer itself, as an int beyond both ranges) -> a float,
//      which stays a float when integral; NaN and the infinities raise
//      ValueError "cannot convert non-finite float to JSON";
//   6. a str (or subclass) -> a string (the encoding error for a str that
//      cannot be encoded as UTF-8);
//   7. a list (or subclass) -> an array of its items converted by these rules;
//   8. a dict (or subclass) -> an object: each key must be a str (TypeError
//      "params keys must be strings" at the first other key), each value is
//      converted by these rules; the object keeps its keys sorted, and of two
//      keys with the same text the later one stays; a dict that changes size
//      or keys while it is converted (Python code run by the conversion can
//      change it) raises RuntimeError "dictionary changed size during
//      iteration" or "dictionary keys changed during iteration";
//   9. anything else (a tuple, a set, bytes, an int beyond the float range)
//      raises TypeError "cannot convert {} to JSON params" with the name of
//      the object's type.
// An exception raised by an object's own `__index__` or `__float__` passes
// unchanged, an OverflowError included: only a TypeError (no such hook) and
// an integer out of a kind's range mean it is no number of the kind tried
// (see `try_number`). The first failure inside a list or dict is raised. No
// key has any meaning at this level.
//
// Thread safety: call while attached to the interpreter.
#pragma once

#include "korvane/python/py.hpp"

#include <optional>

#include <nlohmann/json.hpp>

namespace korvane::python {

// The JSON value of `object`, or nullopt with the exception set.
std::optional<nlohmann::json> py_dict_to_json(PyObject* object);

}  // namespace korvane::python
