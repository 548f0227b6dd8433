// The expression-level entry of the list operations: a list node of a bound
// tree evaluated in one evaluation context.
//
// - Eval and Filter: exactly two argument expressions, the list and the
//   per-element expression (else "expected 2 list expression inputs, got
//   {}", before anything is evaluated). The list is evaluated first (Null
//   gives Null, a non-list fails with "expected list, got {:?}"); then the
//   per-element expression once per element, in a context that differs from
//   the outer one only in its element (columns still read the current edge;
//   an inner element hides an outer one). Eval collects the results; Filter
//   keeps the elements whose result is true (false and Null drop them, any
//   other value fails with "expected boolean expression, got {:?}"). A result
//   of Eval nested deeper than `kMaxDepth` fails with "value is nested deeper
//   than 1000 levels".
// - Every other operation: all argument expressions are evaluated first,
//   left to right (the first error is returned, even over a Null list), and
//   the values go to `list::eval`.
//
// Thread safety: pure; safe from any thread.
#pragma once

#include <span>

#include "korvane/dsl/eval.hpp"
#include "korvane/dsl/ops/list.hpp"

namespace korvane::dsl::ops::list {

Result<Value> eval_with_exprs(const ListOp& op, std::span<const BoundExpr> args, const EvalCtx& ctx);

}  // namespace korvane::dsl::ops::list
