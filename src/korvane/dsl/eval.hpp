// The expression evaluator: one bound expression, one evaluation context,
// one `Value` (or an error).
//
// The evaluator handles column reads, literals, the list element, the
// conditional, the short-circuit And and Or, and the comparison fast path;
// every operation proper is left to the scalar, string, list and struct
// operations (list and struct operations evaluate their own arguments, since
// list.eval, list.filter and struct.with_fields need unevaluated inner
// expressions). It adds no context to errors: an error raised deep in
// a tree reaches the caller with its own text.
//
//   - Aliases are transparent (their name matters to struct operations only).
//   - ID columns read the graph's external IDs: U64 for integer IDs, Str for
//     string IDs; a row without one fails with "missing src id",
//     "missing dest id" or "missing edge id".
//   - The conditional and And/Or evaluate only what decides the result; Null
//     counts as false, another non-boolean fails with
//     "expected boolean expression, got {:?}".
//   - A comparison of a payload column with a literal (either order, aliases
//     stripped) reads the cell in place (`ColumnReader::eval_scalar_literal`)
//     instead of building the cell's value; its outcome is the generic one.
//     So does a string predicate of a string payload column and a literal
//     pattern (exactly two arguments).
//
// Nothing is allocated except the values returned and the argument arrays
// of operations with more than four arguments (up to four live on the
// stack).
//
// Thread safety: pure; any number of threads may evaluate the same bound
// expression at once, each with its own context.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "korvane/dsl/bind.hpp"
#include "korvane/dsl/kernel.hpp"
#include "korvane/dsl/ops/scalar.hpp"
#include "korvane/dsl/value.hpp"
#include "korvane/error.hpp"
#include "korvane/graph/graph.hpp"

namespace korvane::dsl::eval {

// What one evaluation reads. Built by the caller for one edge; read-only.
struct EvalCtx {
  const graph::Graph& graph;
  std::span<const StateValue> state;  // the path's state, one value per slot
  const Value* element = nullptr;     // the current list element; only inside list.eval / list.filter
  uint32_t src_row = 0;
  uint32_t dst_row = 0;
  uint32_t edge_row = 0;
};

// The value of `expr` in `ctx`.
Result<Value> eval(const BoundExpr& expr, const EvalCtx& ctx);

// `expr` without the aliases wrapped around it (they do not change a value).
const BoundExpr& strip_aliases(const BoundExpr& expr);

// The value of one bound column in `ctx` (`eval` of a column node).
Result<Value> eval_column(const BoundColumn& column, const EvalCtx& ctx);

// A value used as a condition: Null -> false, Bool -> its truth, anything
// else fails with "expected boolean expression, got {:?}".
inline Result<bool> condition_value(const Value& value) {
  if (value.is_bool()) return value.bool_value();
  if (value.is_null()) return false;
  return value.truthy();
}

// `expr` evaluated as a condition: `condition_value` of its value. A
// comparison that the fast path decides is answered without building a
// value first.
Result<bool> eval_condition(const BoundExpr& expr, const EvalCtx& ctx);

// The short-circuit forms of And and Or over their argument expressions:
// always Bool. Fewer than two arguments fail with
// "missing scalar op argument {}" (the first missing index) before anything
// is evaluated; arguments after the second are never evaluated.
Result<Value> eval_and(std::span<const BoundExpr> args, const EvalCtx& ctx);
Result<Value> eval_or(std::span<const BoundExpr> args, const EvalCtx& ctx);

// The comparison fast path: none when not applicable (`op` is no
// comparison, the operands are not a payload column and a literal, or the
// column holds lists or structs), else the comparison's outcome (Bool, Null
// or an error). A comparison with fewer than two arguments fails with
// "missing scalar op argument {}".
std::optional<Result<Value>> try_eval_scalar_fast_path(ops::ScalarOp op, std::span<const BoundExpr> args,
                                                       const EvalCtx& ctx);

// The values of `args` in order; the first error ends it and is returned.
Result<ValueList> eval_args(std::span<const BoundExpr> args, const EvalCtx& ctx);

// `eval` of an operand, reading a column or a literal (aliases stripped) in
// place.
Result<Value> eval_operand(const BoundExpr& expr, const EvalCtx& ctx);

// Evaluates `args` in order (the first error ends it and is returned) and
// returns `apply` (a callable taking std::span<const Value>) of their values.
// Up to four values live on the stack.
template <class Apply>
Result<Value> with_arg_values(std::span<const BoundExpr> args, const EvalCtx& ctx, Apply&& apply) {
  if (args.size() <= 4) {
    std::array<Value, 4> values;
    for (size_t index = 0; index < args.size(); ++index) {
      KV_ASSIGN_OR_RETURN(values[index], eval_operand(args[index], ctx));
    }
    return apply(std::span<const Value>(values.data(), args.size()));
  }
  KV_ASSIGN_OR_RETURN(const ValueList values, eval_args(args, ctx));
  return apply(std::span<const Value>(values));
}

}  // namespace korvane::dsl::eval

namespace korvane::dsl {
using eval::EvalCtx;
}  // namespace korvane::dsl
