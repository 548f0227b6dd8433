// The expression-level entry of the list operations (see list_exprs.hpp).
// The per-element context of Eval and Filter is one copy of the outer
// context whose element pointer moves along the list: nothing is allocated
// per element but Eval's results.
#include "korvane/dsl/ops/list_exprs.hpp"

#include <string>

namespace korvane::dsl::ops::list {

namespace {

Result<Value> eval_per_element(const ListOp& op, std::span<const BoundExpr> args, const EvalCtx& ctx) {
  if (args.size() != 2) {
    return Error("expected 2 list expression inputs, got " + std::to_string(args.size()));
  }
  KV_ASSIGN_OR_RETURN(const Value list, eval::eval(args[0], ctx));
  KV_ASSIGN_OR_RETURN(const ValueList* items, list.as_list());
  if (items == nullptr) return Value::null();
  const BoundExpr& per_element = args[1];
  EvalCtx inner = ctx;
  ValueList out;
  if (op.kind == ListOpKind::Eval) {
    out.reserve(items->size());
    for (const Value& item : *items) {
      inner.element = &item;
      KV_ASSIGN_OR_RETURN(Value result, eval::eval(per_element, inner));
      out.push_back(std::move(result));
    }
    // The results may nest deeper than the elements.
    return Value::nested_list(std::move(out));
  }
  for (const Value& item : *items) {
    inner.element = &item;
    KV_ASSIGN_OR_RETURN(const bool keep, eval::eval_condition(per_element, inner));
    if (keep) out.push_back(item);
  }
  return Value::list(std::move(out));
}

}  // namespace

Result<Value> eval_with_exprs(const ListOp& op, std::span<const BoundExpr> args, const EvalCtx& ctx) {
  if (op.kind == ListOpKind::Eval || op.kind == ListOpKind::Filter) return eval_per_element(op, args, ctx);
  return eval::with_arg_values(args, ctx, [&op](std::span<const Value> values) { return eval(op, values); });
}

}  // namespace korvane::dsl::ops::list
