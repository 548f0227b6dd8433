// The expression-level entry of the struct operations: a struct node of a
// bound tree evaluated in one evaluation context.
//
// - WithFields (names): the base struct is evaluated first (no argument
//   expression fails with "missing base struct"; Null gives Null before any
//   field expression runs; a non-struct fails with "expected struct, got
//   {:?}"); then, for each name in order, expression i + 1 in the same
//   context (not with the struct as its input; a missing one fails with
//   "missing struct field expression {:?}"): the first field of that name
//   gets the value, or a new field is appended. Expressions beyond the names
//   are not evaluated. A result nested deeper than `kMaxDepth` fails with
//   "value is nested deeper than 1000 levels".
// - FieldByName, RenameFields, JsonEncode: all argument expressions are
//   evaluated first, left to right (the first error is returned, even over a
//   Null struct), and the values go to `struct_::eval`.
//
// Thread safety: pure; safe from any thread.
#pragma once

#include <span>

#include "korvane/dsl/eval.hpp"
#include "korvane/dsl/ops/struct_.hpp"

namespace korvane::dsl::ops::struct_ {

Result<Value> eval_with_exprs(const StructOp& op, std::span<const BoundExpr> args, const EvalCtx& ctx);

}  // namespace korvane::dsl::ops::struct_
