// String predicates of the expression language: the operation type
// `StringOp` and `eval`, which applies one to the evaluated arguments (the
// tested string, then the pattern).
//
// Pure functions; safe from any thread.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "korvane/dsl/value.hpp"
#include "korvane/error.hpp"

namespace korvane::dsl::ops::string {

// Contains tests for the pattern as literal text, never as a regular expression.
enum class StringOp : uint8_t { Contains = 0, StartsWith = 1, EndsWith = 2 };

// The test of `op` on the bytes of `text` and `pattern` (exact,
// case-sensitive; an empty pattern always matches).
bool matches(StringOp op, std::string_view text, std::string_view pattern) noexcept;

// Bool of the test on the UTF-8 bytes (exact, case-sensitive), or Null when
// either value is Null. Both values must be Str or Null, else
// "string operation expected strings, got {:?}" (the string is checked first,
// the pattern even when the string is Null); a missing one fails with
// "missing string op argument {}". Values beyond the second are ignored.
Result<Value> eval(StringOp op, std::span<const Value> values);

}  // namespace korvane::dsl::ops::string

namespace korvane::dsl::ops {
using string::StringOp;
}  // namespace korvane::dsl::ops
