// String predicates of the expression language.
#pragma once

#include <cstdint>

namespace korvane::dsl::ops::string {

// Contains tests for the pattern as literal text, never as a regular expression.
enum class StringOp : uint8_t { Contains = 0, StartsWith = 1, EndsWith = 2 };

}  // namespace korvane::dsl::ops::string

namespace korvane::dsl::ops {
using string::StringOp;
}  // namespace korvane::dsl::ops
