// The Polars expression JSON parser for list and struct evaluation:
//
//   {"Eval": {"expr": L, "evaluation": e, "variant": "List"}}       list.eval
//   {"Eval": {"expr": L, "evaluation": {"Filter": {"by": P}},
//             "variant": "List"}}                                   list.filter
//   (also with the Filter under aliases: list.eval(pl.element().filter(P).alias(n)))
//   {"Eval": {"expr": L, "evaluation": {"Function": {"function":
//             {"Boolean": {"Any": {...}}}}}, "variant": "ListAgg"}} list.any / list.all
//   {"StructEval": {"expr": B, "evaluation": [{"Alias": [e, "n"]}, ...]}}
//                                                                   struct.with_fields
//   {"Filter": {"by": P}}                           a filter over the current element
//   {"Explode": {"input": i, "options": {...}}}
//
// Members are looked up and parsed one after another, so the first missing
// or bad member decides the error.
//
// list.any, list.all and list.filter aggregate or filter the list's own
// elements, so the function of a ListAgg and every Filter (the evaluation
// itself, or one met within an expression, as under an alias) must read the
// element itself (their `input`, where Polars writes one). Polars writes the
// same shapes for list.agg(f(pl.element()).any()),
// list.eval(f(pl.element()).filter(...)) and list.eval(x.filter(...).alias(n))
// with any other x, which these trees cannot express: they are refused
// rather than evaluated as if f (or x) were the element.
//
// A filter of the element is a filter of the list only as the whole list.eval
// expression (aliases aside). Met anywhere else within a list.eval
// expression or a list filter's predicate, as in
// list.eval(pl.element().filter(P) * 2), Polars filters the list being
// evaluated and then goes on with the shorter list, which an expression
// evaluated element by element cannot do: it is refused, not applied inside
// each element. A thread-local count of the enclosing list scopes tells the
// `Filter` key of `parse_expr` where it stands, as the nesting depth is
// counted there.
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "korvane/dsl/polars_json.hpp"
#include "korvane/dsl/polars_json_detail.hpp"
#include "korvane/json_text.hpp"
#include "korvane/text.hpp"

namespace korvane::dsl::polars_json::detail {

namespace {

using ops::ListOp;
using ops::ListOpKind;

// The enclosing list scopes (list.eval expressions and list filters'
// predicates, where pl.element() is an element of the list) of the parse
// under way on this thread.
thread_local std::size_t t_list_scopes = 0;

std::vector<ParsedExpr> args_of(ParsedExpr first) {
  std::vector<ParsedExpr> args;
  args.push_back(std::move(first));
  return args;
}

std::vector<ParsedExpr> args_of(ParsedExpr first, ParsedExpr second) {
  std::vector<ParsedExpr> args;
  args.reserve(2);
  args.push_back(std::move(first));
  args.push_back(std::move(second));
  return args;
}

// Whether `expr` is the element, aliases aside.
bool is_element(const ParsedExpr& expr) {
  const ParsedExpr* inner = &expr;
  while (const auto* alias = inner->as<ParsedExpr::Alias>()) inner = &*alias->inner;
  return inner->kind() == ParsedExpr::Kind::Element;
}

// Whether `inputs` (the `input` member of a ListAgg function, or none) is
// absent or exactly one expression that is the element. Errors of parsing
// the expression are returned.
Result<bool> reads_the_element(const json* inputs) {
  if (inputs == nullptr) return true;
  if (!inputs->is_array() || inputs->size() != 1) return false;
  KV_ASSIGN_OR_RETURN(const ParsedExpr input, parse_expr((*inputs)[0]));
  return is_element(input);
}

// `evaluation` without the aliases around it. Polars writes
// list.eval(e.alias(n)) as {"Alias": [e, n]}; the name does not change what
// the evaluation computes. Only an object that holds nothing but a
// well-formed alias is unwrapped.
const json& without_aliases(const json& evaluation) {
  const json* inner = &evaluation;
  while (inner->is_object() && inner->size() == 1) {
    const json* alias = member(*inner, "Alias");
    if (alias == nullptr || !alias->is_array() || alias->size() != 2 || !(*alias)[1].is_string()) break;
    inner = &(*alias)[0];
  }
  return *inner;
}

// The ListAgg variant: the boolean aggregate of the function it holds.
Result<ParsedExpr> parse_list_agg(ParsedExpr list, const json& evaluation) {
  const json* function = member(evaluation, "Function");
  const json* g = function == nullptr ? nullptr : member(*function, "function");
  if (g == nullptr) return Error("ListAgg must contain a Function");
  ListOp op;
  const json* options = find_pointer(*g, {"Boolean", "All"});
  if (options != nullptr && options->is_object()) {
    op.kind = ListOpKind::All;
  } else {
    options = find_pointer(*g, {"Boolean", "Any"});
    if (options == nullptr || !options->is_object()) {
      return Error("unsupported ListAgg expression " + korvane::json::write_compact(evaluation));
    }
    op.kind = ListOpKind::Any;
  }
  KV_ASSIGN_OR_RETURN(const bool of_element, reads_the_element(member(*function, "input")));
  if (!of_element) return Error("unsupported ListAgg expression " + korvane::json::write_compact(evaluation));
  op.ignore_nulls = bool_member(*options, "ignore_nulls", true);
  return ParsedExpr::list(std::move(op), args_of(std::move(list)));
}

}  // namespace

Result<ParsedExpr> parse_eval(const json& value) {
  if (!value.is_object()) return Error("Eval must be an object");
  const json* expr = member(value, "expr");
  if (expr == nullptr) return Error("Eval missing expr");
  KV_ASSIGN_OR_RETURN(ParsedExpr list, parse_expr(*expr));
  const json* evaluation = member(value, "evaluation");
  if (evaluation == nullptr) return Error("Eval missing evaluation");
  const json* variant = member(value, "variant");
  if (variant == nullptr || !variant->is_string()) return Error("Eval missing variant");
  const std::string& name = variant->get_ref<const std::string&>();
  if (name == "List") {
    const json& filtering = without_aliases(*evaluation);
    if (const json* filter = member(filtering, "Filter")) return parse_filter(std::move(list), filtering, *filter);
    const ScopedCount scope(t_list_scopes);
    KV_ASSIGN_OR_RETURN(ParsedExpr per_element, parse_expr(*evaluation));
    ListOp op;
    op.kind = ListOpKind::Eval;
    return ParsedExpr::list(std::move(op), args_of(std::move(list), std::move(per_element)));
  }
  if (name == "ListAgg") return parse_list_agg(std::move(list), *evaluation);
  return Error("unsupported Eval variant " + text::quoted(name));
}

Result<ParsedExpr> parse_struct_eval(const json& value) {
  if (!value.is_object()) return Error("StructEval must be an object");
  const json* expr = member(value, "expr");
  if (expr == nullptr) return Error("StructEval missing expr");
  KV_ASSIGN_OR_RETURN(ParsedExpr base, parse_expr(*expr));
  const json* evaluation = member(value, "evaluation");
  if (evaluation == nullptr || !evaluation->is_array()) return Error("StructEval missing evaluation");
  ops::StructOp op;
  op.kind = ops::StructOpKind::WithFields;
  std::vector<ParsedExpr> args;
  args.reserve(evaluation->size() + 1);
  args.push_back(std::move(base));
  for (const json& field : *evaluation) {
    KV_ASSIGN_OR_RETURN(ParsedExpr parsed, parse_expr(field));
    auto* alias = parsed.as<ParsedExpr::Alias>();
    if (alias == nullptr) return Error("StructEval fields must be aliases");
    op.names.push_back(std::move(alias->name));
    args.push_back(std::move(alias->inner).take());
  }
  return ParsedExpr::structure(std::move(op), std::move(args));
}

Result<ParsedExpr> parse_filter_with_list(ParsedExpr list, const json& value) {
  if (!value.is_object()) return Error("Filter must be an object");
  const json* by = member(value, "by");
  if (by == nullptr) return Error("Filter missing by");
  const ScopedCount scope(t_list_scopes);
  KV_ASSIGN_OR_RETURN(ParsedExpr predicate, parse_expr(*by));
  ListOp op;
  op.kind = ListOpKind::Filter;
  return ParsedExpr::list(std::move(op), args_of(std::move(list), std::move(predicate)));
}

Result<ParsedExpr> parse_filter(ParsedExpr list, const json& object, const json& value) {
  KV_ASSIGN_OR_RETURN(ParsedExpr filtered_list, parse_filter_with_list(std::move(list), value));
  if (const json* input = member(value, "input")) {
    KV_ASSIGN_OR_RETURN(const ParsedExpr filtered, parse_expr(*input));
    if (!is_element(filtered)) return unsupported_expression(object);
  }
  return filtered_list;
}

Result<ParsedExpr> parse_element_filter(const json& object, const json& value) {
  if (t_list_scopes > 0) return unsupported_expression(object);
  return parse_filter(ParsedExpr::element(), object, value);
}

Result<ParsedExpr> parse_explode(const json& value) {
  if (!value.is_object()) return Error("Explode must be an object");
  ListOp op;
  op.kind = ListOpKind::Explode;
  if (const json* options = member(value, "options"); options != nullptr && options->is_object()) {
    op.empty_as_null = bool_member(*options, "empty_as_null", true);
    op.keep_nulls = bool_member(*options, "keep_nulls", true);
  }
  const json* input = member(value, "input");
  if (input == nullptr) return Error("Explode missing input");
  KV_ASSIGN_OR_RETURN(ParsedExpr parsed, parse_expr(*input));
  return ParsedExpr::list(std::move(op), args_of(std::move(parsed)));
}

}  // namespace korvane::dsl::polars_json::detail
