// The JSON reader: text to a `nlohmann::json` value tree.
//
// The value tree has the properties the rest of the system relies on:
// - objects hold their members sorted by key, and a key repeated within one
//   object keeps its LAST value;
// - a number without fraction or exponent is an unsigned 64-bit integer when
//   not negative and in range, a signed 64-bit integer when negative and in
//   range, and a float otherwise; a number with a fraction or an exponent is a
//   float; `-0` is the float negative zero (so it is never an integer);
// - nesting is bounded by `kMaxDepth` arrays and objects, so no input can make
//   a recursive consumer of the tree overflow the stack.
//
// Text that is not exactly one valid JSON value fails with the underlying
// reader's own message, which names line and column.
//
// Pure function; safe from any thread.
#pragma once

#include <cstddef>
#include <string_view>

#include <nlohmann/json.hpp>

#include "korvane/error.hpp"

namespace korvane::json {

// The deepest nesting of arrays and objects that `read` accepts; one more
// level fails with "JSON text is nested deeper than 512 levels".
inline constexpr std::size_t kMaxDepth = 512;

// Reads `text` as one JSON value.
Result<nlohmann::json> read(std::string_view text);

}  // namespace korvane::json
