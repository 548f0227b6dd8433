// Builders of Polars expression JSON text, spelled exactly as the pinned
// Polars release serialises the expressions named in the comments, for tests
// that compile kernels without Python:
//
//   using namespace korvane::polars_text;
//   binary(col("edge.w"), "Gt", lit_int(1))   // pl.col("edge.w") > 1
//   alias(binary(col("state.n"), "Plus", lit_int(1)), "n")
//
// Header-only.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "korvane/text.hpp"

namespace korvane::polars_text {

// pl.col(name)
inline std::string col(std::string_view name) { return "{\"Column\":" + text::quoted(name) + "}"; }

// pl.lit(value) for a Python int
inline std::string lit_int(int64_t value) { return "{\"Literal\":{\"Dyn\":{\"Int\":" + std::to_string(value) + "}}}"; }

// pl.lit(value) for a Python float (written as given, e.g. "1.5")
inline std::string lit_float(std::string_view value) {
  return "{\"Literal\":{\"Dyn\":{\"Float\":" + std::string(value) + "}}}";
}

// pl.lit(True) / pl.lit(False)
inline std::string lit_bool(bool value) {
  return std::string("{\"Literal\":{\"Scalar\":{\"Boolean\":") + (value ? "true" : "false") + "}}}";
}

// pl.lit(None)
inline std::string lit_null() { return "{\"Literal\":{\"Scalar\":{\"Null\":\"Null\"}}}"; }

// pl.lit(text) for a Python str
inline std::string lit_str(std::string_view text) {
  return "{\"Literal\":{\"Scalar\":{\"String\":" + text::quoted(text) + "}}}";
}

// left <op> right, op one of Polars' operator names: "Eq", "Gt", "Plus", "And", ...
inline std::string binary(std::string_view left, std::string_view op, std::string_view right) {
  return "{\"BinaryExpr\":{\"left\":" + std::string(left) + ",\"op\":\"" + std::string(op) +
         "\",\"right\":" + std::string(right) + "}}";
}

// expr.alias(name)
inline std::string alias(std::string_view expr, std::string_view name) {
  return "{\"Alias\":[" + std::string(expr) + "," + text::quoted(name) + "]}";
}

// pl.when(predicate).then(truthy).otherwise(falsy)
inline std::string when(std::string_view predicate, std::string_view truthy, std::string_view falsy) {
  return "{\"Ternary\":{\"predicate\":" + std::string(predicate) + ",\"truthy\":" + std::string(truthy) +
         ",\"falsy\":" + std::string(falsy) + "}}";
}

// pl.element()
inline std::string element() { return "\"Element\""; }

}  // namespace korvane::polars_text
