// String predicates (see string.hpp).
#include "korvane/dsl/ops/string.hpp"

#include <string>
#include <string_view>

namespace korvane::dsl::ops::string {

namespace {

Status expect_string(const Value& value) {
  if (value.is_str() || value.is_null()) return ok_status();
  return Error("string operation expected strings, got " + value.debug());
}

}  // namespace

Result<Value> eval(StringOp op, std::span<const Value> values) {
  if (values.empty()) return Error("missing string op argument 0");
  KV_TRY(expect_string(values[0]));
  if (values.size() < 2) return Error("missing string op argument 1");
  KV_TRY(expect_string(values[1]));
  if (values[0].is_null() || values[1].is_null()) return Value::null();
  const std::string_view text = values[0].str_value();
  const std::string_view pattern = values[1].str_value();
  switch (op) {
    case StringOp::Contains: return Value::boolean(text.find(pattern) != std::string_view::npos);
    case StringOp::StartsWith: return Value::boolean(text.starts_with(pattern));
    case StringOp::EndsWith: return Value::boolean(text.ends_with(pattern));
  }
  programming_error("internal error: entered unreachable code: string operation kind");
}

}  // namespace korvane::dsl::ops::string
