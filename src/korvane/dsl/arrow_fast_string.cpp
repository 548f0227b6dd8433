// The string-predicate fast path of `ColumnReader` (see arrow_value.hpp): the
// cell's bytes are tested in place instead of being copied into a `Str`.
#include "korvane/dsl/arrow_value.hpp"

namespace korvane::dsl::arrow_value {

std::optional<Value> ColumnReader::eval_string_literal(uint64_t row, ops::StringOp op,
                                                       const Value& pattern) const noexcept {
  if (kind_ != Kind::Utf8 && kind_ != Kind::LargeUtf8 && kind_ != Kind::Utf8View) return std::nullopt;
  if (!pattern.is_str() && !pattern.is_null()) return std::nullopt;
  if (pattern.is_null() || is_null(row)) return Value::null();
  return Value::boolean(ops::string::matches(op, string_at(row), pattern.str_value()));
}

}  // namespace korvane::dsl::arrow_value
