// Helpers shared by the files of the Polars expression JSON parser; not part
// of its public interface (see polars_json.hpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "korvane/dsl/expr.hpp"
#include "korvane/error.hpp"
#include "korvane/json_access.hpp"

namespace korvane::dsl::polars_json::detail {

using json = nlohmann::json;
using ParsedExpr = Expr<ColumnRef>;

// The member `key` of `value` (nullptr when absent), and a non-negative
// integer as u64 (floats are not): json_access.hpp.
using ::korvane::json::member;
using ::korvane::json::non_negative_integer;

// A JSON Pointer made of member names only ("/Boolean/All" is
// {"Boolean", "All"}): finds nothing as soon as a step meets a value that is
// not an object or lacks the member.
inline const json* find_pointer(const json& value, std::initializer_list<std::string_view> keys) {
  const json* current = &value;
  for (const std::string_view key : keys) {
    current = member(*current, key);
    if (current == nullptr) return nullptr;
  }
  return current;
}

// The member `key` of `value` when it is a bool, else `fallback`.
inline bool bool_member(const json& value, std::string_view key, bool fallback) {
  const json* found = member(value, key);
  return found != nullptr && found->is_boolean() ? found->get<bool>() : fallback;
}

// An integer of the JSON reader's model as a signed 64-bit value: a signed
// integer, or an unsigned one up to 2^63 - 1. Floats (-0 included) are not.
inline std::optional<int64_t> as_i64(const json& value) {
  if (value.is_number_unsigned()) {
    const auto number = value.get<uint64_t>();
    if (number > static_cast<uint64_t>(INT64_MAX)) return std::nullopt;
    return static_cast<int64_t>(number);
  }
  if (value.is_number_integer()) return value.get<int64_t>();
  return std::nullopt;
}

// Adds one to one of the parser's thread-local counts (the nesting depth of
// `parse_expr`, the enclosing list scopes) for as long as it lives.
class ScopedCount {
 public:
  explicit ScopedCount(std::size_t& count) noexcept : count_(count) { ++count_; }
  ~ScopedCount() { --count_; }
  ScopedCount(const ScopedCount&) = delete;
  ScopedCount& operator=(const ScopedCount&) = delete;
  std::size_t count() const noexcept { return count_; }

 private:
  std::size_t& count_;
};

// "unsupported Polars expression JSON: {}" with `object` as compact JSON text.
Error unsupported_expression(const json& object);

// The value of a `Literal` key.
Result<ParsedExpr> parse_literal(const json& value);

// The parsed elements of an input array, in order; the first error ends it.
Result<std::vector<ParsedExpr>> parse_inputs(const json& inputs);

// The value of a `Function` key: boolean, string, list and struct functions.
Result<ParsedExpr> parse_function(const json& value);

// The value of an `Eval` key: list.eval, list.filter and the ListAgg
// aggregates list.any and list.all.
Result<ParsedExpr> parse_eval(const json& value);

// The value of a `StructEval` key: struct.with_fields.
Result<ParsedExpr> parse_struct_eval(const json& value);

// A `Filter` over the list `list` (for a `Filter` key of an expression
// object, the current element); the Filter's `input` is not read.
Result<ParsedExpr> parse_filter_with_list(ParsedExpr list, const json& value);

// The `Filter` member `value` of `object` (a list.eval evaluation, or an
// expression object of its own) as a filter over `list`: the filtered
// expression, which Polars writes as the Filter's `input`, must be the element
// (aliases aside), else the filter fails with unsupported_expression(object).
Result<ParsedExpr> parse_filter(ParsedExpr list, const json& object, const json& value);

// The `Filter` member `value` of an expression object `object` met by
// `parse_expr`: a filter over the current element. Within a list.eval
// expression or a list filter's predicate, where Polars filters the list
// being evaluated (which these trees express only when the filter is the
// whole list.eval expression, see parse_eval), it fails with
// unsupported_expression(object).
Result<ParsedExpr> parse_element_filter(const json& object, const json& value);

// The value of an `Explode` key.
Result<ParsedExpr> parse_explode(const json& value);

}  // namespace korvane::dsl::polars_json::detail
