// The parser of Polars expression JSON into expression trees.
//
// Kernel expressions arrive as the JSON serialisation of Polars expressions.
// `parse_polars_json` reads the text, `parse_expr` dispatches on an expression
// object's keys, in this order (the first that applies decides; other members
// are ignored):
//
//   Column, Literal, BinaryExpr (value an object), Cast (value an object),
//   Alias (value an array), Ternary, Korv, Function, Eval, StructEval,
//   Filter, Explode
//
// plus the bare string "Element". Anything else fails with
// "unsupported Polars expression JSON: {}" showing the object as compact JSON.
// The accepted grammar is exact: shapes it does not name are rejected, never
// guessed at. A few spellings that the pinned Polars release emits for
// constructs of the grammar are accepted as well (binary operators
// TrueDivide, Xor, LogicalAnd, LogicalOr, EqValidity, NotEqValidity;
// width-typed literals such as {"Int32": 5}; the string functions written as
// {"StringExpr": "StartsWith"} and {"StringExpr": "EndsWith"}); see
// polars_json.cpp, polars_json_literal.cpp and polars_json_function.cpp.
//
// Errors of nested expressions are returned unchanged: no step adds context.
// Trees are at most `kMaxExprDepth` expression levels deep, so no input can
// overflow the stack of the recursive walks over a tree (parsing, copying,
// binding, evaluating, destroying).
//
// Pure functions; safe from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "korvane/dsl/expr.hpp"
#include "korvane/dsl/ops/scalar.hpp"
#include "korvane/error.hpp"

namespace korvane::dsl::polars_json {

// The deepest expression tree the parser builds; one more level fails with
// "expression is nested deeper than 256 levels".
inline constexpr std::size_t kMaxExprDepth = 256;

// Reads `text` with the JSON reader (its errors are returned as they are) and
// parses the value with `parse_expr`.
Result<Expr<ColumnRef>> parse_polars_json(std::string_view text);

// The recursive dispatcher over one expression value.
Result<Expr<ColumnRef>> parse_expr(const nlohmann::json& json);

// A cast target from a dtype of the form {"Literal": "<name>"}.
Result<ops::CastType> parse_cast_type(const nlohmann::json& dtype);

// The bytes of an Arrow IPC stream written as a JSON array of integers 0..255.
Result<std::vector<uint8_t>> parse_byte_array(const nlohmann::json& json);

// Succeeds only for 2; otherwise fails with "expected 2 function inputs, got {}".
Status ensure_arity(std::size_t count);

}  // namespace korvane::dsl::polars_json
