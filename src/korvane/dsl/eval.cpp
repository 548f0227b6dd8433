// The expression evaluator (see eval.hpp): a recursive walk over a bound
// tree that dispatches on the node kind once per node.
//
// Shortcuts keep the per-edge work small without changing any outcome:
// operands that are leaves (columns and literals) are read in place instead
// of through a recursive `eval`, a condition (`eval_condition`) whose
// expression the comparison fast path decides is answered straight from the
// reader's outcome, and a string predicate of a string column and a literal
// pattern reads the cell's bytes in place.
#include "korvane/dsl/eval.hpp"

#include <array>
#include <string>
#include <utility>

#include "korvane/dsl/ops/list_exprs.hpp"
#include "korvane/dsl/ops/string.hpp"
#include "korvane/dsl/ops/struct_exprs.hpp"

namespace korvane::dsl::eval {

namespace {

using ops::ScalarOp;
using Kind = BoundExpr::Kind;

Error missing_argument(size_t index) { return Error("missing scalar op argument " + std::to_string(index)); }

// The external ID as a value: U64 for an integer ID, Str (a copy) for a
// string ID.
Result<Value> id_value(const std::optional<graph::GraphId>& id, const char* missing) {
  if (!id.has_value()) return Error(missing);
  if (id->is_u64()) return Value::u64(id->as_u64());
  return Value::str(id->as_str());
}

// A comparison the fast path decides: the payload column's reader, the
// context row it reads, the literal, and on which side the literal stands.
struct FastComparison {
  const ColumnReader* reader = nullptr;
  uint32_t row = 0;
  const Value* literal = nullptr;
  bool literal_first = false;
};

// Sets the reader and row of a payload column expression; false for any
// other expression.
bool payload_cell(const BoundExpr& expr, const EvalCtx& ctx, FastComparison& out) {
  const auto* column = expr.as<BoundExpr::Column>();
  if (column == nullptr) return false;
  const BoundColumn::Alternative& alternative = column->column.alternative;
  switch (column->column.kind()) {
    case BoundColumn::Kind::Src:
      out.reader = &std::get_if<BoundColumn::Src>(&alternative)->reader;
      out.row = ctx.src_row;
      return true;
    case BoundColumn::Kind::Dest:
      out.reader = &std::get_if<BoundColumn::Dest>(&alternative)->reader;
      out.row = ctx.dst_row;
      return true;
    case BoundColumn::Kind::Edge:
      out.reader = &std::get_if<BoundColumn::Edge>(&alternative)->reader;
      out.row = ctx.edge_row;
      return true;
    default:
      return false;
  }
}

const Value* literal_value(const BoundExpr& expr) {
  const auto* literal = expr.as<BoundExpr::Literal>();
  return literal == nullptr ? nullptr : &literal->value;
}

// Whether the first two of `args` (at least two) are a payload column and a
// literal, in either order, once aliases are stripped.
bool fast_comparison(std::span<const BoundExpr> args, const EvalCtx& ctx, FastComparison& out) {
  const BoundExpr& left = strip_aliases(args[0]);
  const BoundExpr& right = strip_aliases(args[1]);
  if ((out.literal = literal_value(right)) != nullptr) {
    out.literal_first = false;
    return payload_cell(left, ctx, out);
  }
  if ((out.literal = literal_value(left)) != nullptr) {
    out.literal_first = true;
    return payload_cell(right, ctx, out);
  }
  return false;
}

// The fast path of a comparison node: none when it does not apply.
std::optional<Result<Value>> fast_path(ScalarOp op, std::span<const BoundExpr> args, const EvalCtx& ctx) {
  if (args.size() < 2) return Result<Value>(missing_argument(args.size()));
  FastComparison comparison;
  if (!fast_comparison(args, ctx, comparison)) return std::nullopt;
  return comparison.reader->eval_scalar_literal(comparison.row, op, *comparison.literal, comparison.literal_first);
}

// The node kinds with sub-expressions have their own functions, so that the
// dispatch in `eval`, entered for every node, stays small.

Result<Value> eval_ternary(const BoundExpr::Ternary& ternary, const EvalCtx& ctx) {
  KV_ASSIGN_OR_RETURN(const bool chosen, eval_condition(*ternary.predicate, ctx));
  return eval(chosen ? *ternary.truthy : *ternary.falsy, ctx);
}

Result<Value> eval_scalar(const BoundExpr::Scalar& scalar, const EvalCtx& ctx) {
  const ScalarOp op = scalar.op;
  const std::span<const BoundExpr> args = scalar.args;
  if (op == ScalarOp::And) return eval_and(args, ctx);
  if (op == ScalarOp::Or) return eval_or(args, ctx);
  if (ops::scalar::is_comparison(op)) {
    std::optional<Result<Value>> decided = fast_path(op, args, ctx);
    if (decided.has_value()) return std::move(*decided);
  }
  return with_arg_values(args, ctx, [op](std::span<const Value> values) { return ops::scalar::eval(op, values); });
}

// A string predicate of a payload string column and a literal pattern is
// tested on the cell in place; anything else goes through the argument values.
Result<Value> eval_string(const BoundExpr::Str& node, const EvalCtx& ctx) {
  if (node.args.size() == 2) {
    FastComparison cell;
    const Value* pattern = literal_value(strip_aliases(node.args[1]));
    if (pattern != nullptr && payload_cell(strip_aliases(node.args[0]), ctx, cell)) {
      std::optional<Value> decided = cell.reader->eval_string_literal(cell.row, node.op, *pattern);
      if (decided.has_value()) return std::move(*decided);
    }
  }
  return with_arg_values(node.args, ctx,
                         [&node](std::span<const Value> values) { return ops::string::eval(node.op, values); });
}

}  // namespace

const BoundExpr& strip_aliases(const BoundExpr& expr) {
  const BoundExpr* inner = &expr;
  while (const auto* alias = inner->as<BoundExpr::Alias>()) inner = &*alias->inner;
  return *inner;
}

Result<Value> eval_operand(const BoundExpr& expr, const EvalCtx& ctx) {
  const BoundExpr& node = strip_aliases(expr);
  if (const auto* column = node.as<BoundExpr::Column>()) return eval_column(column->column, ctx);
  if (const auto* literal = node.as<BoundExpr::Literal>()) return literal->value;
  return eval(node, ctx);
}

Result<Value> eval_column(const BoundColumn& column, const EvalCtx& ctx) {
  using ColumnKind = BoundColumn::Kind;
  const BoundColumn::Alternative& alternative = column.alternative;
  switch (column.kind()) {
    case ColumnKind::SrcId:
      return id_value(ctx.graph.repo.external_node(ctx.src_row), "missing src id");
    case ColumnKind::DestId:
      return id_value(ctx.graph.repo.external_node(ctx.dst_row), "missing dest id");
    case ColumnKind::EdgeId:
      return id_value(ctx.graph.repo.external_edge(ctx.edge_row), "missing edge id");
    case ColumnKind::Src:
      return std::get_if<BoundColumn::Src>(&alternative)->reader.value(ctx.src_row);
    case ColumnKind::Dest:
      return std::get_if<BoundColumn::Dest>(&alternative)->reader.value(ctx.dst_row);
    case ColumnKind::Edge:
      return std::get_if<BoundColumn::Edge>(&alternative)->reader.value(ctx.edge_row);
    case ColumnKind::State: {
      const size_t slot = std::get_if<BoundColumn::State>(&alternative)->slot;
      KV_CHECK(slot < ctx.state.size(), "state slot " + std::to_string(slot) + " outside a state of " +
                                            std::to_string(ctx.state.size()) + " slots");
      return ctx.state[slot].to_value();
    }
    case ColumnKind::UnknownState:
      return Value::null();
  }
  programming_error("internal error: entered unreachable code: bound column kind");
}

Result<Value> eval(const BoundExpr& expr, const EvalCtx& ctx) {
  const BoundExpr& node = strip_aliases(expr);
  switch (node.kind()) {
    case Kind::Column:
      return eval_column(node.as<BoundExpr::Column>()->column, ctx);
    case Kind::Element:
      if (ctx.element == nullptr) return Error("pl.element() is only valid inside list.eval/list.filter");
      return *ctx.element;
    case Kind::Literal:
      return node.as<BoundExpr::Literal>()->value;
    case Kind::Alias:
      break;  // stripped above
    case Kind::Ternary:
      return eval_ternary(*node.as<BoundExpr::Ternary>(), ctx);
    case Kind::Scalar:
      return eval_scalar(*node.as<BoundExpr::Scalar>(), ctx);
    case Kind::Str:
      return eval_string(*node.as<BoundExpr::Str>(), ctx);
    case Kind::List: {
      const auto& list = *node.as<BoundExpr::List>();
      return ops::list::eval_with_exprs(list.op, list.args, ctx);
    }
    case Kind::Struct: {
      const auto& structure = *node.as<BoundExpr::Struct>();
      return ops::struct_::eval_with_exprs(structure.op, structure.args, ctx);
    }
  }
  programming_error("internal error: entered unreachable code: expression kind");
}

Result<bool> eval_condition(const BoundExpr& expr, const EvalCtx& ctx) {
  const BoundExpr& node = strip_aliases(expr);
  if (const auto* scalar = node.as<BoundExpr::Scalar>(); scalar != nullptr && ops::scalar::is_comparison(scalar->op)) {
    std::optional<Result<Value>> decided = fast_path(scalar->op, scalar->args, ctx);
    if (decided.has_value()) {
      if (!decided->ok()) return std::move(*decided).error();
      return condition_value(decided->value());
    }
  }
  KV_ASSIGN_OR_RETURN(const Value value, eval(node, ctx));
  return condition_value(value);
}

Result<Value> eval_and(std::span<const BoundExpr> args, const EvalCtx& ctx) {
  if (args.size() < 2) return missing_argument(args.size());
  KV_ASSIGN_OR_RETURN(const bool first, eval_condition(args[0], ctx));
  if (!first) return Value::boolean(false);
  KV_ASSIGN_OR_RETURN(const bool second, eval_condition(args[1], ctx));
  return Value::boolean(second);
}

Result<Value> eval_or(std::span<const BoundExpr> args, const EvalCtx& ctx) {
  if (args.size() < 2) return missing_argument(args.size());
  KV_ASSIGN_OR_RETURN(const bool first, eval_condition(args[0], ctx));
  if (first) return Value::boolean(true);
  KV_ASSIGN_OR_RETURN(const bool second, eval_condition(args[1], ctx));
  return Value::boolean(second);
}

std::optional<Result<Value>> try_eval_scalar_fast_path(ScalarOp op, std::span<const BoundExpr> args,
                                                       const EvalCtx& ctx) {
  if (!ops::scalar::is_comparison(op)) return std::nullopt;
  return fast_path(op, args, ctx);
}

Result<ValueList> eval_args(std::span<const BoundExpr> args, const EvalCtx& ctx) {
  ValueList values;
  values.reserve(args.size());
  for (const BoundExpr& arg : args) {
    KV_ASSIGN_OR_RETURN(Value value, eval(arg, ctx));
    values.push_back(std::move(value));
  }
  return values;
}

}  // namespace korvane::dsl::eval
