// String predicates (see string.hpp).
#include "korvane/dsl/ops/string.hpp"

#include <string>

namespace korvane::dsl::ops::string {

namespace {

// Null is accepted so that both arguments get their type check before a Null decides the result.
Status expect_string(const Value& value) {
  if (value.is_str() || value.is_null()) return ok_status();
  return Error("string operation expected strings, got " + value.debug());
}

}  // namespace

bool matches(StringOp op, std::string_view text, std::string_view pattern) noexcept {
  switch (op) {
    case StringOp::Contains: return text.find(pattern) != std::string_view::npos;
    case StringOp::StartsWith: return text.starts_with(pattern);
    case StringOp::EndsWith: return text.ends_with(pattern);
  }
  // Every enumerator returns above, so only a value outside the enumeration gets here, and it
  // matches nothing.
  return false;
}

Result<Value> eval(StringOp op, std::span<const Value> values) {
  if (values.empty()) return Error("missing string op argument 0");
  // This runs before the count check, so a lone I64 argument reports the type error, not the
  // missing pattern.
  KV_TRY(expect_string(values[0]));
  if (values.size() < 2) return Error("missing string op argument 1");
  KV_TRY(expect_string(values[1]));
  // Past this line both values are Str, which the `str_value` calls below rely on.
  if (values[0].is_null() || values[1].is_null()) return Value::null();
  return Value::boolean(matches(op, values[0].str_value(), values[1].str_value()));
}

}  // namespace korvane::dsl::ops::string
