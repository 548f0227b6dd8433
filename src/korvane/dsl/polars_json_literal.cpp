// Literals of the Polars expression JSON and the byte arrays of list literals.
//
// A literal is {"Literal": {W: body}} with the wrapper W one of Value, Scalar
// and Dyn (looked for in that order) and the body an object whose first known
// key decides the value:
//
//   String, Boolean, Null, Int, UInt, Float, List
//
// Polars also writes integer and float literals of a fixed width under the
// width's name ({"Int32": 5}, {"UInt64": 5}, {"Float32": 1.5}); these are the
// same literals and are accepted after the keys above, with the same checks:
// IntN as Int, UIntN as UInt, Float64 as Float, and Float32 as Float rounded
// to the nearest 32-bit float, which is the value Polars computes with.
#include <cmath>
#include <limits>
#include <string>
#include <utility>

#include "korvane/dsl/arrow_value.hpp"
#include "korvane/dsl/polars_json.hpp"
#include "korvane/dsl/polars_json_detail.hpp"
#include "korvane/json_text.hpp"

namespace korvane::dsl::polars_json {

namespace {

using detail::json;
using detail::member;

enum class LiteralKind : uint8_t { String, Boolean, Null, Int, UInt, Float, Float32, List };

struct LiteralKey {
  std::string_view key;
  LiteralKind kind;
};

// The keys of a literal body in the order they are looked for.
constexpr LiteralKey kLiteralKeys[] = {
    {"String", LiteralKind::String},   {"Boolean", LiteralKind::Boolean}, {"Null", LiteralKind::Null},
    {"Int", LiteralKind::Int},         {"UInt", LiteralKind::UInt},       {"Float", LiteralKind::Float},
    {"List", LiteralKind::List},
    // Fixed-width spellings of the same literals.
    {"Int8", LiteralKind::Int},        {"Int16", LiteralKind::Int},       {"Int32", LiteralKind::Int},
    {"Int64", LiteralKind::Int},       {"UInt8", LiteralKind::UInt},      {"UInt16", LiteralKind::UInt},
    {"UInt32", LiteralKind::UInt},     {"UInt64", LiteralKind::UInt},     {"Float32", LiteralKind::Float32},
    {"Float64", LiteralKind::Float},
};

// `number` rounded to the nearest 32-bit float; values outside the 32-bit
// range (which Polars never writes for a Float32) are kept as they are.
double round_to_float32(double number) {
  if (!std::isfinite(number) || std::fabs(number) > std::numeric_limits<float>::max()) return number;
  return static_cast<double>(static_cast<float>(number));
}

Result<Value> literal_value(LiteralKind kind, const json& value) {
  switch (kind) {
    case LiteralKind::String:
      if (!value.is_string()) return Error("String literal must be string");
      return Value::str(value.get_ref<const std::string&>());
    case LiteralKind::Boolean:
      if (!value.is_boolean()) return Error("Boolean literal must be bool");
      return Value::boolean(value.get<bool>());
    case LiteralKind::Null:
      return Value::null();
    case LiteralKind::Int: {
      const auto number = detail::as_i64(value);
      if (!number) return Error("Int literal must be i64");
      return Value::i64(*number);
    }
    case LiteralKind::UInt: {
      const auto number = detail::non_negative_integer(value);
      if (!number) return Error("UInt literal must be u64");
      return Value::u64(*number);
    }
    case LiteralKind::Float:
    case LiteralKind::Float32: {
      if (!value.is_number()) return Error("Float literal must be f64");
      const double number = value.get<double>();
      return Value::f64(kind == LiteralKind::Float32 ? round_to_float32(number) : number);
    }
    case LiteralKind::List: {
      KV_ASSIGN_OR_RETURN(const std::vector<uint8_t> bytes, parse_byte_array(value));
      return arrow_value::ipc_list_literal_to_value(bytes);
    }
  }
  programming_error("internal error: entered unreachable code: literal kind");
}

}  // namespace

namespace detail {

Result<ParsedExpr> parse_literal(const json& literal) {
  const json* body = member(literal, "Value");
  if (body == nullptr) body = member(literal, "Scalar");
  if (body == nullptr) body = member(literal, "Dyn");
  if (body == nullptr) return Error("unsupported literal");
  if (!body->is_object()) return Error("literal must be object");
  for (const LiteralKey& key : kLiteralKeys) {
    const json* value = member(*body, key.key);
    if (value == nullptr) continue;
    KV_ASSIGN_OR_RETURN(Value literal_value_of_body, literal_value(key.kind, *value));
    return ParsedExpr::literal(std::move(literal_value_of_body));
  }
  return Error("unsupported literal " + korvane::json::write_compact(*body));
}

}  // namespace detail

Result<std::vector<uint8_t>> parse_byte_array(const json& value) {
  if (!value.is_array()) return Error("List literal must be an Arrow IPC byte array");
  std::vector<uint8_t> bytes;
  bytes.reserve(value.size());
  for (const json& entry : value) {
    const auto number = detail::non_negative_integer(entry);
    if (!number) return Error("Arrow IPC byte array entries must be unsigned integers");
    if (*number > 255) {
      return Error("out of range integral type conversion attempted")
          .context("Arrow IPC byte array entries must fit in u8");
    }
    bytes.push_back(static_cast<uint8_t>(*number));
  }
  return bytes;
}

}  // namespace korvane::dsl::polars_json
