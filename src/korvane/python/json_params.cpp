// Python objects as the JSON parameters of native kernels (see
// json_params.hpp).
#include "korvane/python/json_params.hpp"

#include <cmath>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "korvane/python/py_args.hpp"

namespace korvane::python {

namespace {

using json = nlohmann::json;

std::optional<json> list_to_json(PyObject* list) {
  RecursionGuard guard(" while converting a list to JSON params");
  if (!guard.entered()) {
    return std::nullopt;
  }
  json array = json::array();
  // The length is read on every step: converting an item runs Python code
  // (`__index__`, `__float__`) that may shrink or grow the list.
  for (Py_ssize_t index = 0; index < PyList_GET_SIZE(list); ++index) {
    Ref item = Ref::borrow(PyList_GET_ITEM(list, index));
    std::optional<json> value = py_dict_to_json(item.get());
    if (!value) {
      return std::nullopt;
    }
    array.push_back(std::move(*value));
  }
  return array;
}

std::optional<json> dict_to_json(PyObject* dict) {
  RecursionGuard guard(" while converting a dict to JSON params");
  if (!guard.entered()) {
    return std::nullopt;
  }
  json object = json::object();
  // A change to the dict made by the caller's own code (an `__index__` that
  // adds a key) is refused as Python refuses it.
  DictItems items(dict);
  Ref key;
  Ref item;
  while (items.next(key, item)) {
    if (!PyUnicode_Check(key.get())) {
      raise(PyExc_TypeError, "params keys must be strings");
      return std::nullopt;
    }
    std::string_view name;
    if (!utf8_view(key.get(), name)) {
      return std::nullopt;
    }
    std::optional<json> value = py_dict_to_json(item.get());
    if (!value) {
      return std::nullopt;
    }
    object[std::string(name)] = std::move(*value);
  }
  if (items.failed()) {
    return std::nullopt;
  }
  return object;
}

}  // namespace

std::optional<nlohmann::json> py_dict_to_json(PyObject* object) {
  if (object == Py_None) {
    return json(nullptr);
  }
  if (is_bool_like(object)) {
    bool truth = false;
    if (!to_bool(object, truth)) {
      return std::nullopt;
    }
    return json(truth);
  }
  PyNumberValue number;
  if (!try_number(object, number)) {
    return std::nullopt;
  }
  if (const auto* natural = std::get_if<uint64_t>(&number)) {
    return json(*natural);
  }
  if (const auto* negative = std::get_if<int64_t>(&number)) {
    return json(*negative);
  }
  if (const auto* real = std::get_if<double>(&number)) {
    if (!std::isfinite(*real)) {
      raise(PyExc_ValueError, "cannot convert non-finite float to JSON");
      return std::nullopt;
    }
    return json(*real);
  }
  if (PyUnicode_Check(object)) {
    std::string_view text;
    if (!utf8_view(object, text)) {
      return std::nullopt;
    }
    return json(std::string(text));
  }
  if (PyList_Check(object)) {
    return list_to_json(object);
  }
  if (PyDict_Check(object)) {
    return dict_to_json(object);
  }
  raise_cannot_convert(object, "to JSON params");
  return std::nullopt;
}

}  // namespace korvane::python
