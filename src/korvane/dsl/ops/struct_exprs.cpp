// The expression-level entry of the struct operations (see struct_exprs.hpp).
#include "korvane/dsl/ops/struct_exprs.hpp"

#include "korvane/text.hpp"

namespace korvane::dsl::ops::struct_ {

namespace {

// Evaluates a struct operation directly from its bound argument expressions. WithFields has its
// own path because it must look at the base value before running any field expression and can stop
// there; the other kinds get all their arguments evaluated up front and passed on as values.
Result<Value> with_fields(const StructOp& op, std::span<const BoundExpr> args, const EvalCtx& ctx) {
  if (args.empty()) return Error("missing base struct");
  KV_ASSIGN_OR_RETURN(const Value base, eval::eval(args[0], ctx));
  if (base.is_null()) return Value::null();
  if (!base.is_struct()) return Error("expected struct, got " + base.debug());
  StructFields fields = base.struct_fields();
  for (size_t index = 0; index < op.names.size(); ++index) {
    const std::string& name = op.names[index];
    if (index + 1 >= args.size()) return Error("missing struct field expression " + text::quoted(name));
    KV_ASSIGN_OR_RETURN(Value value, eval::eval(args[index + 1], ctx));
    bool replaced = false;
    // Fields appended by earlier passes are searched too: with names a, a and a base lacking a,
    // the first pass appends and the second overwrites, leaving one field.
    for (StructField& field : fields) {
      if (field.first == name) {
        field.second = std::move(value);
        replaced = true;
        break;
      }
    }
    if (!replaced) fields.emplace_back(name, std::move(value));
  }
  // A new field's value may nest deeper than the base.
  return Value::nested_structure(std::move(fields));
}

}  // namespace

Result<Value> eval_with_exprs(const StructOp& op, std::span<const BoundExpr> args, const EvalCtx& ctx) {
  if (op.kind == StructOpKind::WithFields) return with_fields(op, args, ctx);
  return eval::with_arg_values(args, ctx, [&op](std::span<const Value> values) { return eval(op, values); });
}

}  // namespace korvane::dsl::ops::struct_
