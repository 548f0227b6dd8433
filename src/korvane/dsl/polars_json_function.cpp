// The Polars expression JSON parser for function calls: the value of a
// `Function` key, with its boolean, string, list and struct namespaces.
//
//   {"Function": {"input": [x, ...], "function": fn}}
//
// fn decides the operation, in this order: {"Boolean": "Not" | "IsNull" |
// "IsNotNull"} (one input), {"StringExpr": {"Contains" | "StartsWith" |
// "EndsWith": ...}}, {"ListExpr": ...}, {"StructExpr": ...}. The inputs
// become the node's arguments in order (the list or struct first).
//
// The pinned Polars release writes str.starts_with and str.ends_with as
// {"StringExpr": "StartsWith"} and {"StringExpr": "EndsWith"}: the same
// functions without an options object, accepted as such.
#include <optional>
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
using ops::StructOp;
using ops::StructOpKind;

// Hands back a reference into the JSON document without copying, so it stays valid only as long as
// that value does. Callers test is_string() first, because get_ref fails on a value of another
// type.
const std::string& text_of(const json& string_value) { return string_value.get_ref<const std::string&>(); }

std::string compact(const json& value) { return korvane::json::write_compact(value); }

// The count is checked before anything is parsed, so a wrong count is reported even when an
// operand is also malformed: two inputs to "Not" give "expected 1 function inputs, got 2".
Result<ParsedExpr> unary(ops::ScalarOp op, const json& inputs) {
  if (inputs.size() != 1) {
    return Error("expected 1 function inputs, got " + std::to_string(inputs.size()));
  }
  KV_ASSIGN_OR_RETURN(ParsedExpr input, parse_expr(inputs[0]));
  // Filled with push_back rather than an initializer list, whose elements could be copied out but
  // not moved.
  std::vector<ParsedExpr> args;
  args.push_back(std::move(input));
  return ParsedExpr::scalar(op, std::move(args));
}

// Unlike unary(), this does not check how many inputs there are; they are passed on in their
// order, the searched string first and the pattern second.
Result<ParsedExpr> string_function(ops::StringOp op, const json& inputs) {
  KV_ASSIGN_OR_RETURN(std::vector<ParsedExpr> args, parse_inputs(inputs));
  return ParsedExpr::str(op, std::move(args));
}

// The string function that `fn` names, if any.
std::optional<ops::StringOp> string_operation(const json& fn) {
  using ops::StringOp;
  // Contains is recognised only as a key inside StringExpr. The bare-name form tested below exists
  // for StartsWith and EndsWith alone.
  if (find_pointer(fn, {"StringExpr", "Contains"}) != nullptr) return StringOp::Contains;
  const json* string_expr = member(fn, "StringExpr");
  // Guards the text_of() calls below: && stops before the string is read when StringExpr is absent
  // or is an object.
  const bool named = string_expr != nullptr && string_expr->is_string();
  if (find_pointer(fn, {"StringExpr", "StartsWith"}) != nullptr || (named && text_of(*string_expr) == "StartsWith")) {
    return StringOp::StartsWith;
  }
  if (find_pointer(fn, {"StringExpr", "EndsWith"}) != nullptr || (named && text_of(*string_expr) == "EndsWith")) {
    return StringOp::EndsWith;
  }
  // An empty result is not an error yet: parse_function goes on to the list and struct namespaces,
  // and reports the function as unsupported only when those do not match either.
  return std::nullopt;
}

// One row of the table below. Names are compared exactly, including case.
struct ListName {
  std::string_view name;
  ListOpKind kind;
};

// The list functions written as a bare name.
constexpr ListName kListNames[] = {
    {"Concat", ListOpKind::Concat},       {"Length", ListOpKind::Length},     {"Slice", ListOpKind::Slice},
    {"Reverse", ListOpKind::Reverse},     {"DropNulls", ListOpKind::DropNulls}, {"Sum", ListOpKind::Sum},
    {"Min", ListOpKind::Min},             {"Max", ListOpKind::Max},           {"ArgMin", ListOpKind::ArgMin},
    {"ArgMax", ListOpKind::ArgMax},       {"Mean", ListOpKind::Mean},         {"Median", ListOpKind::Median},
    {"CountMatches", ListOpKind::CountMatches}, {"NUnique", ListOpKind::NUnique}, {"Shift", ListOpKind::Shift},
    {"GatherEvery", ListOpKind::GatherEvery},
};

struct SetName {
  std::string_view name;
  ops::list::SetOperationKind kind;
};

constexpr SetName kSetNames[] = {
    {"Union", ops::list::SetOperationKind::Union},
    {"Intersection", ops::list::SetOperationKind::Intersection},
    {"Difference", ops::list::SetOperationKind::Difference},
    {"SymmetricDifference", ops::list::SetOperationKind::SymmetricDifference},
};

// The list operation with its options that `le` (the value of `ListExpr`)
// names.
Result<ListOp> list_operation(const json& le) {
  // Starts from the defaults of ListOp; each branch sets the kind and only the options that belong
  // to it.
  ListOp op;
  if (le.is_string()) {
    // A bare name carries no options, so whatever Slice, Shift or GatherEvery need besides the
    // list has to arrive as further inputs. Functions written with options, such as "Sort", are
    // not in this table and are rejected when given as a plain string.
    for (const ListName& entry : kListNames) {
      if (text_of(le) == entry.name) {
        op.kind = entry.kind;
        return op;
      }
    }
    return Error("unsupported Polars list function " + text::quoted(text_of(le)));
  }
  if (!le.is_object()) return Error("ListExpr must be string or object");
  // The keys are tried in a fixed order and the first match wins. Contains, Get, Unique and Join
  // match on the key alone, while Sort, SetOperation and ToStruct also need a body of the right
  // JSON type; otherwise they fall through to the final error, which prints the whole value.
  if (const json* contains = member(le, "Contains")) {
    op.kind = ListOpKind::Contains;
    op.nulls_equal = bool_member(*contains, "nulls_equal", true);
    return op;
  }
  if (const json* get = member(le, "Get")) {
    op.kind = ListOpKind::Get;
    // The body is the flag itself: {"Get": true} sets null_on_oob, and a body that is not a
    // boolean counts as false. Join below reads its flag in the same way but falls back to true.
    op.null_on_oob = get->is_boolean() ? get->get<bool>() : false;
    return op;
  }
  if (member(le, "Unique") != nullptr) {
    op.kind = ListOpKind::Unique;
    return op;
  }
  if (const json* sort = member(le, "Sort"); sort != nullptr && sort->is_object()) {
    op.kind = ListOpKind::Sort;
    op.descending = bool_member(*sort, "descending", false);
    op.nulls_last = bool_member(*sort, "nulls_last", false);
    return op;
  }
  if (const json* set = member(le, "SetOperation"); set != nullptr && set->is_string()) {
    for (const SetName& entry : kSetNames) {
      if (text_of(*set) == entry.name) {
        op.kind = ListOpKind::SetOperation;
        op.set_kind = entry.kind;
        return op;
      }
    }
    // An unknown set name ends here, so the message names the operation rather than the whole
    // ListExpr value.
    return Error("unsupported list set operation " + text::quoted(text_of(*set)));
  }
  if (const json* join = member(le, "Join")) {
    op.kind = ListOpKind::Join;
    op.ignore_nulls = join->is_boolean() ? join->get<bool>() : true;
    return op;
  }
  if (const json* to_struct = member(le, "ToStruct"); to_struct != nullptr && to_struct->is_array()) {
    op.kind = ListOpKind::ToStruct;
    // Names are kept in array order, and an empty array is accepted. One entry that is not a
    // string rejects the whole function.
    for (const json& name : *to_struct) {
      if (!name.is_string()) return Error("ToStruct field names must be strings");
      op.names.push_back(text_of(name));
    }
    return op;
  }
  return Error("unsupported Polars list function " + compact(le));
}

Result<ParsedExpr> parse_list_function(const json& le, const json& inputs) {
  // The operation is resolved before the inputs are parsed, so an unsupported function is reported
  // ahead of any error inside its operands. parse_struct_function keeps the same order.
  KV_ASSIGN_OR_RETURN(ListOp op, list_operation(le));
  KV_ASSIGN_OR_RETURN(std::vector<ParsedExpr> args, parse_inputs(inputs));
  return ParsedExpr::list(std::move(op), std::move(args));
}

// The struct operation that `sx` (the value of `StructExpr`) names.
Result<StructOp> struct_operation(const json& sx) {
  StructOp op;
  if (sx.is_string() && text_of(sx) == "JsonEncode") {
    op.kind = StructOpKind::JsonEncode;
    return op;
  }
  if (const json* name = member(sx, "FieldByName"); name != nullptr && name->is_string()) {
    op.kind = StructOpKind::FieldByName;
    // The single field name travels in the same list that RenameFields fills: {"FieldByName":
    // "price"} gives names = ["price"].
    op.names.push_back(text_of(*name));
    return op;
  }
  if (const json* names = member(sx, "RenameFields"); names != nullptr && names->is_array()) {
    op.kind = StructOpKind::RenameFields;
    for (const json& name : *names) {
      if (!name.is_string()) return Error("RenameFields names must be strings");
      op.names.push_back(text_of(name));
    }
    return op;
  }
  return Error("unsupported Polars struct function " + compact(sx));
}

Result<ParsedExpr> parse_struct_function(const json& sx, const json& inputs) {
  KV_ASSIGN_OR_RETURN(StructOp op, struct_operation(sx));
  KV_ASSIGN_OR_RETURN(std::vector<ParsedExpr> args, parse_inputs(inputs));
  return ParsedExpr::structure(std::move(op), std::move(args));
}

}  // namespace

// Parses the inputs left to right and returns the first error, dropping what was parsed so far. An
// empty array gives an empty vector. The caller must have checked that the value is an array,
// since looping over a JSON object would walk its member values instead.
Result<std::vector<ParsedExpr>> parse_inputs(const json& inputs) {
  std::vector<ParsedExpr> args;
  args.reserve(inputs.size());
  for (const json& input : inputs) {
    KV_ASSIGN_OR_RETURN(ParsedExpr arg, parse_expr(input));
    args.push_back(std::move(arg));
  }
  return args;
}

Result<ParsedExpr> parse_function(const json& value) {
  if (!value.is_object()) return Error("Function must be an object");
  const json* inputs = member(value, "input");
  if (inputs == nullptr || !inputs->is_array()) return Error("Function missing input array");
  const json* fn = member(value, "function");
  if (fn == nullptr) return Error("Function missing function");

  // A Boolean name other than these three does not return here. It runs through the remaining
  // lookups to the last line, which reports, for example, unsupported Polars function
  // {"Boolean":"IsNan"}.
  if (const json* boolean = member(*fn, "Boolean"); boolean != nullptr && boolean->is_string()) {
    const std::string& name = text_of(*boolean);
    if (name == "Not") return unary(ops::ScalarOp::Not, *inputs);
    if (name == "IsNull") return unary(ops::ScalarOp::IsNull, *inputs);
    if (name == "IsNotNull") return unary(ops::ScalarOp::IsNotNull, *inputs);
  }
  if (const std::optional<ops::StringOp> string_op = string_operation(*fn)) {
    return string_function(*string_op, *inputs);
  }
  // Once ListExpr or StructExpr is present, the result of its parser is final, errors included; no
  // later namespace is tried.
  if (const json* le = member(*fn, "ListExpr")) return parse_list_function(*le, *inputs);
  if (const json* sx = member(*fn, "StructExpr")) return parse_struct_function(*sx, *inputs);
  return Error("unsupported Polars function " + compact(*fn));
}

}  // namespace korvane::dsl::polars_json::detail
