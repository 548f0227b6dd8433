#include "korvane/python/py_args.hpp"

#include <algorithm>
#include <cstring>

namespace korvane::python {

namespace {

std::string count_text(size_t count) {
  return concat({std::to_string(count), count == 1 ? " argument" : " arguments"});
}

bool too_many_positional(const char* function, size_t count, Py_ssize_t given) {
  const std::string given_text = concat({"(", std::to_string(given), " given)"});
  if (count == 0) {
    raise(PyExc_TypeError, concat({function, "() takes no arguments ", given_text}));
  } else {
    raise(PyExc_TypeError, concat({function, "() takes at most ", count_text(count), " ", given_text}));
  }
  return false;
}

// Places one keyword argument; false with TypeError for an unknown or
// repeated parameter.
bool place_keyword(const char* function, const char* const* names, size_t count, Py_ssize_t nargs,
                   PyObject* key, PyObject* value, PyObject** out) {
  if (!PyUnicode_Check(key)) {
    raise(PyExc_TypeError, concat({function, "() keywords must be strings"}));
    return false;
  }
  std::string_view key_text;
  if (!utf8_view(key, key_text)) {
    return false;
  }
  for (size_t index = 0; index < count; ++index) {
    if (key_text != names[index]) {
      continue;
    }
    if (static_cast<Py_ssize_t>(index) < nargs || out[index] != nullptr) {
      raise(PyExc_TypeError, concat({"argument for ", function, "() given by name ('", names[index],
                                     "') and position (", std::to_string(index + 1), ")"}));
      return false;
    }
    out[index] = value;
    return true;
  }
  raise(PyExc_TypeError, concat({function, "() got an unexpected keyword argument '", key_text, "'"}));
  return false;
}

bool check_required(const char* function, const char* const* names, size_t required, PyObject** out) {
  for (size_t index = 0; index < required; ++index) {
    if (out[index] == nullptr) {
      raise(PyExc_TypeError, concat({function, "() missing required argument '", names[index], "' (pos ",
                                     std::to_string(index + 1), ")"}));
      return false;
    }
  }
  return true;
}

// After a failed conversion: true, with the exception cleared, when it is a
// `kind` (an exception type); false with any other exception left set.
bool clear_if(PyObject* kind) {
  if (!PyErr_ExceptionMatches(kind)) {
    return false;
  }
  PyErr_Clear();
  return true;
}

// The object's `__index__` integer, its hook called once: true with `index`
// set, or left empty when the object has no `__index__` (the interpreter's
// TypeError, cleared); false with any other exception of the hook.
bool try_index(PyObject* object, Ref& index) {
  index = Ref::steal(PyNumber_Index(object));
  return index || clear_if(PyExc_TypeError);
}

// The unsigned 64-bit value of an `__index__` integer: nullopt when it is
// negative or above 2^64 - 1 (the range check's OverflowError, cleared).
bool index_to_u64(PyObject* index, std::optional<uint64_t>& out) {
  out.reset();
  const unsigned long long value = PyLong_AsUnsignedLongLong(index);
  if (value == static_cast<unsigned long long>(-1) && PyErr_Occurred()) {
    return clear_if(PyExc_OverflowError);
  }
  out = value;
  return true;
}

// The signed 64-bit value of an `__index__` integer: nullopt when it is
// outside -2^63 to 2^63 - 1 (the range check's OverflowError, cleared).
bool index_to_i64(PyObject* index, std::optional<int64_t>& out) {
  out.reset();
  const long long value = PyLong_AsLongLong(index);
  if (value == -1 && PyErr_Occurred()) {
    return clear_if(PyExc_OverflowError);
  }
  out = value;
  return true;
}

// The float attempt of `try_number`; `index` is the object's `__index__`
// integer, nullptr when it has none. An object whose type keeps int's own
// float conversion (an int, or an int subclass without a `__float__` of its
// own) or has none is converted from that integer without calling a hook
// again (none without one): the range check's OverflowError (beyond the float
// range) means none. Any other object goes through the interpreter's float
// conversion, which reads a float as it is and calls the `__float__` of
// anything else: its TypeError (a result that is no float, or the hook's own)
// means none, and every other exception of the hook passes.
bool try_float(PyObject* object, PyObject* index, PyNumberValue& out) {
  void* const own = PyType_GetSlot(Py_TYPE(object), Py_nb_float);
  if (own == nullptr || own == PyType_GetSlot(&PyLong_Type, Py_nb_float)) {
    if (index == nullptr) {
      return true;
    }
    const double value = PyLong_AsDouble(index);
    if (value == -1.0 && PyErr_Occurred()) {
      return clear_if(PyExc_OverflowError);
    }
    out = value;
    return true;
  }
  const double value = PyFloat_AsDouble(object);
  if (value == -1.0 && PyErr_Occurred()) {
    return clear_if(PyExc_TypeError);
  }
  out = value;
  return true;
}

}  // namespace

bool match_fastcall(const char* function, const char* const* names, size_t count, size_t required,
                    PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames, PyObject** out) {
  std::fill(out, out + count, nullptr);
  if (static_cast<size_t>(nargs) > count) {
    return too_many_positional(function, count, nargs);
  }
  std::copy(args, args + nargs, out);
  if (kwnames != nullptr) {
    const Py_ssize_t keywords = PyTuple_GET_SIZE(kwnames);
    for (Py_ssize_t index = 0; index < keywords; ++index) {
      if (!place_keyword(function, names, count, nargs, PyTuple_GET_ITEM(kwnames, index), args[nargs + index],
                         out)) {
        return false;
      }
    }
  }
  return check_required(function, names, required, out);
}

bool match_tuple_dict(const char* function, const char* const* names, size_t count, size_t required,
                      PyObject* args, PyObject* kwargs, PyObject** out) {
  std::fill(out, out + count, nullptr);
  const Py_ssize_t nargs = args == nullptr ? 0 : PyTuple_GET_SIZE(args);
  if (static_cast<size_t>(nargs) > count) {
    return too_many_positional(function, count, nargs);
  }
  for (Py_ssize_t index = 0; index < nargs; ++index) {
    out[index] = PyTuple_GET_ITEM(args, index);
  }
  if (kwargs != nullptr) {
    Py_ssize_t position = 0;
    PyObject* key = nullptr;
    PyObject* value = nullptr;
    while (PyDict_Next(kwargs, &position, &key, &value)) {
      if (!place_keyword(function, names, count, nargs, key, value, out)) {
        return false;
      }
    }
  }
  return check_required(function, names, required, out);
}

bool argument_error(const char* name) {
  PyObject* raised = PyErr_GetRaisedException();
  if (raised == nullptr || !PyErr_GivenExceptionMatches(raised, PyExc_TypeError)) {
    PyErr_SetRaisedException(raised);
    return false;
  }
  Ref original = Ref::steal(raised);
  Ref text = Ref::steal(PyObject_Str(original.get()));
  if (!text) {
    return false;
  }
  Ref message = Ref::steal(PyUnicode_FromFormat("argument '%s': %U", name, text.get()));
  if (!message) {
    return false;
  }
  Ref wrapped = Ref::steal(PyObject_CallOneArg(PyExc_TypeError, message.get()));
  if (!wrapped) {
    return false;
  }
  PyException_SetCause(wrapped.get(), original.release());
  PyErr_SetRaisedException(wrapped.release());
  return false;
}

bool to_u64(PyObject* object, uint64_t& out) {
  Ref index = Ref::steal(PyNumber_Index(object));
  if (!index) {
    return false;
  }
  const unsigned long long value = PyLong_AsUnsignedLongLong(index.get());
  if (value == static_cast<unsigned long long>(-1) && PyErr_Occurred()) {
    return false;
  }
  out = value;
  return true;
}

bool try_u64(PyObject* object, std::optional<uint64_t>& out) {
  out.reset();
  Ref index;
  if (!try_index(object, index)) {
    return false;
  }
  return !index || index_to_u64(index.get(), out);
}

bool is_bool_like(PyObject* object) {
  if (PyBool_Check(object)) {
    return true;
  }
  // NumPy's boolean scalar type ("numpy.bool", "numpy.bool_" before NumPy 2),
  // recognised without importing NumPy.
  const char* name = Py_TYPE(object)->tp_name;
  return std::strcmp(name, "numpy.bool") == 0 || std::strcmp(name, "numpy.bool_") == 0;
}

bool to_bool(PyObject* object, bool& out) {
  if (object == Py_True || object == Py_False) {
    out = object == Py_True;
    return true;
  }
  if (!is_bool_like(object)) {
    raise_conversion_error(object, "bool");
    return false;
  }
  const int truth = PyObject_IsTrue(object);
  if (truth < 0) {
    return false;
  }
  out = truth == 1;
  return true;
}

bool to_str(PyObject* object, std::string_view& out) {
  if (!PyUnicode_Check(object)) {
    raise_conversion_error(object, "str");
    return false;
  }
  return utf8_view(object, out);
}

bool try_number(PyObject* object, PyNumberValue& out) {
  out = std::monostate{};
  Ref index;
  if (!try_index(object, index)) {
    return false;
  }
  if (index) {
    std::optional<uint64_t> natural;
    if (!index_to_u64(index.get(), natural)) {
      return false;
    }
    if (natural) {
      out = *natural;
      return true;
    }
    std::optional<int64_t> negative;
    if (!index_to_i64(index.get(), negative)) {
      return false;
    }
    if (negative) {
      out = *negative;
      return true;
    }
  }
  return try_float(object, index.get(), out);
}

bool raise_cannot_convert(PyObject* object, const char* target) {
  raise(PyExc_TypeError, concat({"cannot convert ", type_name(object), " ", target}));
  return false;
}

bool arg_u64(PyObject* object, const char* name, uint64_t& out) {
  return to_u64(object, out) || argument_error(name);
}

bool arg_opt_u64(PyObject* object, const char* name, std::optional<uint64_t>& out) {
  if (object == nullptr || object == Py_None) {
    out.reset();
    return true;
  }
  uint64_t value = 0;
  if (!arg_u64(object, name, value)) {
    return false;
  }
  out = value;
  return true;
}

bool arg_bool(PyObject* object, const char* name, bool& out) {
  return to_bool(object, out) || argument_error(name);
}

bool arg_str(PyObject* object, const char* name, std::string_view& out) {
  return to_str(object, out) || argument_error(name);
}

bool arg_path(PyObject* object, const char* name, std::string& out) {
  PyObject* converted = nullptr;
  if (PyUnicode_FSConverter(object, &converted) == 0) {
    return argument_error(name);
  }
  Ref bytes = Ref::steal(converted);
  out.assign(PyBytes_AS_STRING(bytes.get()), static_cast<size_t>(PyBytes_GET_SIZE(bytes.get())));
  return true;
}

}  // namespace korvane::python
