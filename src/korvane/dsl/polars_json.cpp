// The Polars expression JSON parser: entry points, the dispatch over an
// expression object's keys, columns, binary operators, casts, aliases,
// when-then-otherwise and the `Korv` extension. Literals live in
// polars_json_literal.cpp, function calls in polars_json_function.cpp, list
// and struct evaluation in polars_json_eval.cpp.
//
// Depth: `parse_expr` counts its own nesting in a thread-local counter, so
// every path that parses a sub-expression (here and in the parsers of
// function calls) is bounded without passing a depth around.
#include "korvane/dsl/polars_json.hpp"

#include <string>
#include <utility>

#include "korvane/dsl/polars_json_detail.hpp"
#include "korvane/json_read.hpp"
#include "korvane/json_text.hpp"
#include "korvane/text.hpp"

namespace korvane::dsl::polars_json {

namespace detail {

// Turns Polars expression JSON into ParsedExpr trees by recursive descent. Text is first read into
// a JSON value, then parse_expr tries the keys of kConstructs in order and calls the handler of
// the first that applies. Handlers check the shape of their members and call parse_expr again for
// each sub-expression, so the tree is built from the leaves up. The first failure ends the parse
// and is passed up through the callers. The only state shared between the calls is the per-thread
// nesting count, which each parse_expr call raises on entry and restores on return, errors
// included.
Error unsupported_expression(const json& object) {
  return Error("unsupported Polars expression JSON: " + korvane::json::write_compact(object));
}

}  // namespace detail

namespace {

using detail::json;
using detail::member;
using detail::ParsedExpr;
using ops::ScalarOp;

// Number of parse_expr calls active on this thread. It is back at zero once the outermost call
// returns, so a failed parse does not shorten the depth left for the next one.
thread_local std::size_t t_expr_depth = 0;

// The value must already be known to be a string, since get_ref throws on a type mismatch. The
// reference points into the JSON value and is valid only as long as that value.
const std::string& text_of(const json& string_value) { return string_value.get_ref<const std::string&>(); }

Result<ParsedExpr> parse_column(const json& value) {
  if (!value.is_string()) return Error("Column must be a string");
  const std::string& name = text_of(value);
  // An empty name stands for the current element, giving the same tree as the bare string
  // "Element".
  if (name.empty()) return ParsedExpr::element();
  // The three id names are matched whole before the split at the dot; otherwise "src.id" would
  // become an ordinary src field called "id". There is no such case for state, so "state.id" is
  // the state field "id".
  if (name == "src.id") return ParsedExpr::column(ColumnRef::src_id());
  if (name == "dest.id") return ParsedExpr::column(ColumnRef::dest_id());
  if (name == "edge.id") return ParsedExpr::column(ColumnRef::edge_id());
  // Only the first dot separates scope from field, so "edge.a.b" is the field "a.b" of edge.
  const auto dot = name.find('.');
  if (dot == std::string::npos) return Error("column " + text::quoted(name) + " must use scope.field");
  const std::string_view scope = std::string_view(name).substr(0, dot);
  std::string field = name.substr(dot + 1);
  if (scope == "src") return ParsedExpr::column(ColumnRef::src(std::move(field)));
  if (scope == "dest") return ParsedExpr::column(ColumnRef::dest(std::move(field)));
  if (scope == "edge") return ParsedExpr::column(ColumnRef::edge(std::move(field)));
  if (scope == "state") return ParsedExpr::column(ColumnRef::state(std::move(field)));
  return Error("unknown column scope " + text::quoted(scope) + " in " + text::quoted(name));
}

// Operator names that Polars writes for operations of the binary-operator
// table under another spelling. FloorDivide is not among them: it rounds
// down, which Divide does not.
struct OperatorSpelling {
  // The operator name as it stands in the JSON.
  std::string_view polars;
  // The name looked up in its place by parse_binary_op.
  std::string_view table;
};
constexpr OperatorSpelling kOperatorSpellings[] = {
    {"TrueDivide", "Divide"},       // `/`, a float division like Divide
    {"Xor", "BitXor"},              // `^`
    {"LogicalAnd", "And"},          // boolean and
    {"LogicalOr", "Or"},            // boolean or
    {"EqValidity", "Eq"},           // eq_missing: Null equals only Null, as Eq does
    {"NotEqValidity", "NotEq"},     // ne_missing
};

// Names without an entry in the spelling table go to parse_binary_op unchanged, so that function
// alone decides which operators exist and what error an unknown one gives.
Result<ScalarOp> binary_operator(std::string_view name) {
  for (const auto& spelling : kOperatorSpellings) {
    if (name == spelling.polars) return ops::scalar::parse_binary_op(spelling.table);
  }
  return ops::scalar::parse_binary_op(name);
}

Result<ParsedExpr> parse_binary(const json& binary) {
  const json* op = member(binary, "op");
  if (op == nullptr || !op->is_string()) return Error("binary op must be a string");
  // The operator is resolved before either operand is looked at, so an unknown operator is
  // reported even when left or right is missing or malformed.
  KV_ASSIGN_OR_RETURN(const ScalarOp scalar_op, binary_operator(text_of(*op)));
  const json* left = member(binary, "left");
  if (left == nullptr) return Error("BinaryExpr missing left");
  KV_ASSIGN_OR_RETURN(ParsedExpr left_expr, parse_expr(*left));
  const json* right = member(binary, "right");
  if (right == nullptr) return Error("BinaryExpr missing right");
  KV_ASSIGN_OR_RETURN(ParsedExpr right_expr, parse_expr(*right));
  std::vector<ParsedExpr> args;
  args.reserve(2);
  // The position in args is all that tells the operands apart afterwards, so left must go in first
  // for operators such as Divide.
  args.push_back(std::move(left_expr));
  args.push_back(std::move(right_expr));
  return ParsedExpr::scalar(scalar_op, std::move(args));
}

// Only dtype and expr are read; other members of the cast are ignored. The target type is settled
// first, so its error wins over one in the inner expression.
Result<ParsedExpr> parse_cast(const json& cast) {
  const json* dtype = member(cast, "dtype");
  if (dtype == nullptr) return Error("Cast missing dtype");
  KV_ASSIGN_OR_RETURN(const ops::CastType target, parse_cast_type(*dtype));
  const json* inner = member(cast, "expr");
  if (inner == nullptr) return Error("Cast missing expr");
  KV_ASSIGN_OR_RETURN(ParsedExpr inner_expr, parse_expr(*inner));
  std::vector<ParsedExpr> args;
  args.push_back(std::move(inner_expr));
  return ParsedExpr::scalar(ops::scalar::cast_op(target), std::move(args));
}

Result<ParsedExpr> parse_alias(const json& alias) {
  // The value must have the form [expression, name]. The size check has to precede the indexing
  // below, because indexing a const JSON array past its end is undefined. An array of one element
  // fails with "expected 2 function inputs, got 1".
  KV_TRY(ensure_arity(alias.size()));
  const json& name = alias[1];
  if (!name.is_string()) return Error("Alias name must be a string");
  KV_ASSIGN_OR_RETURN(ParsedExpr inner, parse_expr(alias[0]));
  return ParsedExpr::alias(text_of(name), std::move(inner));
}

Result<ParsedExpr> parse_ternary(const json& ternary) {
  // The dispatch table sends any value of this key here, so the shape is checked in the handler;
  // parse_binary and parse_cast need no such check because their table entries demand an object.
  if (!ternary.is_object()) return Error("Ternary must be an object");
  const json* predicate = member(ternary, "predicate");
  if (predicate == nullptr) return Error("Ternary missing predicate");
  KV_ASSIGN_OR_RETURN(ParsedExpr predicate_expr, parse_expr(*predicate));
  const json* truthy = member(ternary, "truthy");
  if (truthy == nullptr) return Error("Ternary missing truthy");
  KV_ASSIGN_OR_RETURN(ParsedExpr truthy_expr, parse_expr(*truthy));
  const json* falsy = member(ternary, "falsy");
  if (falsy == nullptr) return Error("Ternary missing falsy");
  KV_ASSIGN_OR_RETURN(ParsedExpr falsy_expr, parse_expr(*falsy));
  return ParsedExpr::ternary(std::move(predicate_expr), std::move(truthy_expr), std::move(falsy_expr));
}

// The system's own extension key; its one construct is MaskIfAny.
Result<ParsedExpr> parse_korv(const json& korv) {
  if (!korv.is_object()) return Error("Korv expression must be an object");
  const json* mask_if_any = member(korv, "MaskIfAny");
  if (mask_if_any == nullptr) return Error("unsupported Korv expression");
  if (!mask_if_any->is_object()) return Error("MaskIfAny expression must be an object");
  const json* value = member(*mask_if_any, "value");
  if (value == nullptr) return Error("MaskIfAny missing value");
  KV_ASSIGN_OR_RETURN(ParsedExpr value_expr, parse_expr(*value));
  const json* mask = member(*mask_if_any, "mask");
  if (mask == nullptr) return Error("MaskIfAny missing mask");
  KV_ASSIGN_OR_RETURN(ParsedExpr mask_expr, parse_expr(*mask));
  const json* then = member(*mask_if_any, "then");
  // "then_value" is a second spelling, consulted only if "then" is absent; with both present
  // "then" wins, even if it fails to parse.
  if (then == nullptr) then = member(*mask_if_any, "then_value");
  if (then == nullptr) return Error("MaskIfAny missing then");
  KV_ASSIGN_OR_RETURN(ParsedExpr then_expr, parse_expr(*then));
  std::vector<ParsedExpr> args;
  args.reserve(3);
  // MaskIfAny receives its operands by position: value, mask, then.
  args.push_back(std::move(value_expr));
  args.push_back(std::move(mask_expr));
  args.push_back(std::move(then_expr));
  return ParsedExpr::scalar(ScalarOp::MaskIfAny, std::move(args));
}

// When a key of the dispatch table applies.
enum class Applies : uint8_t { WhenPresent, WhenObject, WhenArray };

// A handler gets the whole expression object and the value of its key.
using ConstructParser = Result<ParsedExpr> (*)(const json& object, const json& value);

struct Construct {
  std::string_view key;
  // Decides whether a value of the wrong shape is an error or a miss. {"Ternary": 5} reaches its
  // handler and fails with "Ternary must be an object", while {"Cast": 5} is passed over and, with
  // no other key applying, ends as an unsupported expression.
  Applies applies;
  ConstructParser parse;
};

// The dispatch order; the first key that applies decides.
constexpr Construct kConstructs[] = {
    {"Column", Applies::WhenPresent, [](const json&, const json& value) { return parse_column(value); }},
    {"Literal", Applies::WhenPresent, [](const json&, const json& value) { return detail::parse_literal(value); }},
    {"BinaryExpr", Applies::WhenObject, [](const json&, const json& value) { return parse_binary(value); }},
    {"Cast", Applies::WhenObject, [](const json&, const json& value) { return parse_cast(value); }},
    {"Alias", Applies::WhenArray, [](const json&, const json& value) { return parse_alias(value); }},
    {"Ternary", Applies::WhenPresent, [](const json&, const json& value) { return parse_ternary(value); }},
    {"Korv", Applies::WhenPresent, [](const json&, const json& value) { return parse_korv(value); }},
    {"Function", Applies::WhenPresent, [](const json&, const json& value) { return detail::parse_function(value); }},
    {"Eval", Applies::WhenPresent, [](const json&, const json& value) { return detail::parse_eval(value); }},
    {"StructEval", Applies::WhenPresent,
     [](const json&, const json& value) { return detail::parse_struct_eval(value); }},
    {"Filter", Applies::WhenPresent,
     [](const json& object, const json& value) { return detail::parse_element_filter(object, value); }},
    {"Explode", Applies::WhenPresent, [](const json&, const json& value) { return detail::parse_explode(value); }},
};

bool applies(Applies rule, const json& value) {
  switch (rule) {
    case Applies::WhenPresent: return true;
    case Applies::WhenObject: return value.is_object();
    case Applies::WhenArray: return value.is_array();
  }
  // Reached only for a value outside the enumerators; the switch covers all three.
  return false;
}

}  // namespace

Result<Expr<ColumnRef>> parse_polars_json(std::string_view text) {
  KV_ASSIGN_OR_RETURN(const json value, korvane::json::read(text));
  return parse_expr(value);
}

Result<Expr<ColumnRef>> parse_expr(const json& value) {
  // The guard must be a named local so that it lives until the handler below has returned. It
  // counts this call as well: the outermost expression has depth 1, level 256 is accepted and
  // level 257 is refused.
  const detail::ScopedCount depth(t_expr_depth);
  if (depth.count() > kMaxExprDepth) {
    return Error("expression is nested deeper than " + std::to_string(kMaxExprDepth) + " levels");
  }
  if (value.is_string() && text_of(value) == "Element") return ParsedExpr::element();
  if (!value.is_object()) return Error("expected expression object");
  for (const Construct& construct : kConstructs) {
    const json* construct_value = member(value, construct.key);
    // A key that is present but does not apply leaves the search running, so a later key of the
    // same object can still be chosen.
    if (construct_value != nullptr && applies(construct.applies, *construct_value)) {
      return construct.parse(value, *construct_value);
    }
  }
  return detail::unsupported_expression(value);
}

Result<ops::CastType> parse_cast_type(const json& dtype) {
  const json* name_value = member(dtype, "Literal");
  if (name_value == nullptr || !name_value->is_string()) {
    return Error("only literal cast dtypes are supported");
  }
  const std::string& name = text_of(*name_value);
  using ops::CastType;
  if (name == "Boolean") return CastType::Bool;
  // The width is not kept: every signed width maps to I64, every unsigned one to U64 and both
  // float widths to F64, so a cast to Int8 and one to Int64 give the same tree.
  if (name == "Int8" || name == "Int16" || name == "Int32" || name == "Int64") return CastType::I64;
  if (name == "UInt8" || name == "UInt16" || name == "UInt32" || name == "UInt64") return CastType::U64;
  if (name == "Float32" || name == "Float64") return CastType::F64;
  if (name == "Utf8" || name == "String") return CastType::Str;
  return Error("unsupported cast dtype " + text::quoted(name));
}

Status ensure_arity(std::size_t count) {
  if (count != 2) {
    return Error("expected 2 function inputs, got " + std::to_string(count));
  }
  return ok_status();
}

}  // namespace korvane::dsl::polars_json
