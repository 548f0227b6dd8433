// The Python class `Kernel` and the conversions of Python values that it
// uses (see kernel.hpp).
//
// Construction runs in a fixed order, so that a call with several faults
// always reports the same one: the argument types (next_state, then
// initial_state must be dicts), the next_state entries, the initial_state
// entries, visit, stop, and last the compilation of the four parts, whose
// error becomes ValueError with its full context chain.
#include "korvane/python/kernel.hpp"

#include <utility>
#include <variant>
#include <vector>

#include "korvane/python/py_args.hpp"
#include "korvane/python/py_class.hpp"

namespace korvane::python {

namespace {

constexpr const char* kNotAnExpression = "expected a Polars Expr or serialized Polars expression JSON";

// The value that `made` holds; a value nested deeper than the value model
// allows raises RecursionError, as deeper Python nesting does.
std::optional<dsl::Value> within_depth(Result<dsl::Value> made) {
  if (!made.ok()) {
    raise(PyExc_RecursionError, made.error().to_string());
    return std::nullopt;
  }
  return std::move(made).value();
}

std::optional<dsl::Value> list_to_value(PyObject* list) {
  RecursionGuard guard(" while converting a list to a DSL value");
  if (!guard.entered()) {
    return std::nullopt;
  }
  dsl::ValueList items;
  items.reserve(static_cast<size_t>(PyList_GET_SIZE(list)));
  // The length is read on every step: converting an item runs Python code
  // (`__index__`, `__float__`) that may shrink or grow the list.
  for (Py_ssize_t index = 0; index < PyList_GET_SIZE(list); ++index) {
    Ref item = Ref::borrow(PyList_GET_ITEM(list, index));
    std::optional<dsl::Value> value = py_to_value(item.get());
    if (!value) {
      return std::nullopt;
    }
    items.push_back(std::move(*value));
  }
  return within_depth(dsl::Value::nested_list(std::move(items)));
}

// The items of a dict with str keys (next_state: name, expression JSON;
// initial_state and struct values: name, value), in the dict's order;
// `convert` turns one item's value into the entry's second half. Another key
// raises TypeError `key_error`. A change to the dict made while it is walked
// by the caller's own code (an `__index__` or a `meta.serialize` that adds a
// key) is refused with RuntimeError, as Python refuses it.
template <class Second, class Convert>
bool named_entries(PyObject* dict, const char* key_error, Convert convert,
                   std::vector<std::pair<std::string, Second>>& out) {
  out.reserve(static_cast<size_t>(PyDict_GET_SIZE(dict)));
  DictItems entries(dict);
  Ref key;
  Ref item;
  while (entries.next(key, item)) {
    if (!PyUnicode_Check(key.get())) {
      raise(PyExc_TypeError, key_error);
      return false;
    }
    std::string_view name;
    if (!utf8_view(key.get(), name)) {
      return false;
    }
    std::optional<Second> converted = convert(item.get());
    if (!converted) {
      return false;
    }
    out.emplace_back(std::string(name), std::move(*converted));
  }
  return !entries.failed();
}

std::optional<dsl::Value> dict_to_value(PyObject* dict) {
  RecursionGuard guard(" while converting a dict to a DSL value");
  if (!guard.entered()) {
    return std::nullopt;
  }
  dsl::StructFields fields;
  if (!named_entries<dsl::Value>(dict, "struct keys must be strings", py_to_value, fields)) {
    return std::nullopt;
  }
  return within_depth(dsl::Value::nested_structure(std::move(fields)));
}

bool arg_dict(PyObject* object, const char* name) {
  if (PyDict_Check(object)) {
    return true;
  }
  raise_conversion_error(object, "dict");
  return argument_error(name);
}

// Kernel(visit, next_state, stop, initial_state).
PyObject* kernel_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
  static constexpr Params<4> kParams{"Kernel", {"visit", "next_state", "stop", "initial_state"}, 4};
  Params<4>::Values values;
  if (!kParams.match(args, kwargs, values)) {
    return nullptr;
  }
  PyObject* const visit = values[0];
  PyObject* const next_state = values[1];
  PyObject* const stop = values[2];
  PyObject* const initial_state = values[3];
  if (!arg_dict(next_state, "next_state") || !arg_dict(initial_state, "initial_state")) {
    return nullptr;
  }

  std::vector<dsl::NamedJson> next_state_json;
  if (!named_entries<std::string>(next_state, "next_state keys must be strings", serialize_polars_expr,
                                  next_state_json)) {
    return nullptr;
  }
  std::vector<dsl::NamedValue> initial_values;
  if (!named_entries<dsl::Value>(initial_state, "initial_state keys must be strings", py_to_value,
                                 initial_values)) {
    return nullptr;
  }
  std::optional<std::string> visit_json = serialize_polars_expr(visit);
  if (!visit_json) {
    return nullptr;
  }
  std::optional<std::string> stop_json = serialize_polars_expr(stop);
  if (!stop_json) {
    return nullptr;
  }

  Result<dsl::DslKernel> compiled = dsl::DslKernel::from_polars_json(*visit_json, std::move(next_state_json),
                                                                     *stop_json, std::move(initial_values));
  if (!compiled.ok()) {
    return to_py_value_err(std::move(compiled).error());
  }
  return wrap(type, PyKernel{std::move(compiled).value()});
}

PyType_Slot kernel_slots[] = {
    {Py_tp_doc, const_cast<char*>("Kernel(visit, next_state, stop, initial_state)\n--\n\n")},
    {Py_tp_new, reinterpret_cast<void*>(guarded<&kernel_new>)},
    {Py_tp_dealloc, reinterpret_cast<void*>(&dealloc<PyKernel>)},
    {0, nullptr},
};

PyType_Spec kernel_spec = class_spec<PyKernel>("_korvane.Kernel", kernel_slots);

}  // namespace

PyTypeObject* PyKernel::type() {
  static LazyType type;
  return type.get(kernel_spec);
}

std::optional<std::string> serialize_polars_expr(PyObject* object) {
  if (PyUnicode_Check(object)) {
    std::string_view text;
    if (utf8_view(object, text)) {
      return std::string(text);
    }
    // A str that is not valid UTF-8 is no expression JSON; it is treated like
    // any other object without `meta`.
    PyErr_Clear();
  }
  // Only a missing `meta` (AttributeError) means "no expression"; any other
  // exception of the lookup (a `meta` property's own) passes unchanged.
  PyObject* found = nullptr;
  const int has_meta = PyObject_GetOptionalAttrString(object, "meta", &found);
  Ref meta = Ref::steal(found);
  if (has_meta < 0) {
    return std::nullopt;
  }
  if (has_meta == 0) {
    raise(PyExc_TypeError, kNotAnExpression);
    return std::nullopt;
  }
  Ref keywords = Ref::steal(PyDict_New());
  if (!keywords || PyDict_SetItemString(keywords.get(), "format", Ref::steal(str_to_py("json")).get()) < 0) {
    return std::nullopt;
  }
  Ref serialize = Ref::steal(PyObject_GetAttrString(meta.get(), "serialize"));
  if (!serialize) {
    return std::nullopt;
  }
  Ref no_args = Ref::steal(PyTuple_New(0));
  if (!no_args) {
    return std::nullopt;
  }
  Ref json = Ref::steal(PyObject_Call(serialize.get(), no_args.get(), keywords.get()));
  if (!json) {
    return std::nullopt;
  }
  std::string_view text;
  if (!to_str(json.get(), text)) {
    return std::nullopt;
  }
  return std::string(text);
}

std::optional<dsl::Value> py_to_value(PyObject* object) {
  if (object == Py_None) {
    return dsl::Value::null();
  }
  if (is_bool_like(object)) {
    bool truth = false;
    if (!to_bool(object, truth)) {
      return std::nullopt;
    }
    return dsl::Value::boolean(truth);
  }
  PyNumberValue number;
  if (!try_number(object, number)) {
    return std::nullopt;
  }
  if (const auto* natural = std::get_if<uint64_t>(&number)) {
    return dsl::Value::u64(*natural);
  }
  if (const auto* negative = std::get_if<int64_t>(&number)) {
    return dsl::Value::i64(*negative);
  }
  if (const auto* real = std::get_if<double>(&number)) {
    return dsl::Value::f64(*real);
  }
  if (PyUnicode_Check(object)) {
    std::string_view text;
    if (!utf8_view(object, text)) {
      return std::nullopt;
    }
    return dsl::Value::str(text);
  }
  if (PyList_Check(object)) {
    return list_to_value(object);
  }
  if (PyDict_Check(object)) {
    return dict_to_value(object);
  }
  raise_cannot_convert(object, "to DSL value");
  return std::nullopt;
}

}  // namespace korvane::python
