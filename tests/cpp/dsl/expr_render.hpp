// A compact text of a parsed expression tree, for comparing trees in tests:
//
//   Scalar(Plus, [Column(Edge "w"), Literal(I64(1))])
//   Alias("n", Element)
//   Ternary(Column(State "p"), Literal(Bool(true)), Literal(Null))
//   List(Get{null_on_oob}, [Column(Src "l"), Literal(I64(0))])
//   Struct(FieldByName["x"], [Column(Src "s")])
//
// Literals are shown in their debug form; names and strings quoted. List
// operations show the options that apply to them, true flags by name (and
// false ones with a leading "!").
#pragma once

#include <string>
#include <string_view>

#include "korvane/dsl/expr.hpp"
#include "korvane/text.hpp"

namespace korvane::dsl::test {

// The three id kinds have no name to show and come out bare. The field kinds put the quoted name
// after the scope, so an edge field w reads Edge "w".
inline std::string column_text(const ColumnRef& column) {
  switch (column.kind) {
    case ColumnRef::Kind::SrcId: return "SrcId";
    case ColumnRef::Kind::DestId: return "DestId";
    case ColumnRef::Kind::EdgeId: return "EdgeId";
    case ColumnRef::Kind::Src: return "Src " + text::quoted(column.name);
    case ColumnRef::Kind::Dest: return "Dest " + text::quoted(column.name);
    case ColumnRef::Kind::Edge: return "Edge " + text::quoted(column.name);
    case ColumnRef::Kind::State: return "State " + text::quoted(column.name);
  }
  // The switch has no default label, so a compiler's switch warnings can point to a kind that was
  // added without a case.
  return "?";
}

inline std::string_view string_op_text(ops::StringOp op) {
  switch (op) {
    case ops::StringOp::Contains: return "Contains";
    case ops::StringOp::StartsWith: return "StartsWith";
    case ops::StringOp::EndsWith: return "EndsWith";
  }
  return "?";
}

// A false flag is still written, as "!nulls_last" for nulls_last, so two trees that differ only in
// that option give different text.
inline std::string flag(std::string_view name, bool on) {
  std::string out = on ? "" : "!";
  out += name;
  return out;
}

inline std::string names_text(const std::vector<std::string>& names) {
  std::string out = "[";
  for (size_t i = 0; i < names.size(); ++i) {
    if (i > 0) out += ", ";
    out += text::quoted(names[i]);
  }
  return out + "]";
}

inline std::string list_op_text(const ops::ListOp& op) {
  using K = ops::ListOpKind;
  // Indexed by the numeric value of ListOpKind, so the enumerators must count up from zero in
  // exactly this order: Concat is 0, Get is 3. Adding or moving a kind means changing this table
  // at the same position, or later kinds take the wrong name.
  static constexpr std::string_view kNames[] = {
      "Concat", "Length", "Contains", "Get",     "Slice",        "Reverse", "Sort",         "Unique",
      "DropNulls", "Sum", "Min",      "Max",     "ArgMin",       "ArgMax",  "Mean",         "Median",
      "Any",    "All",    "CountMatches", "NUnique", "Join",     "Shift",   "GatherEvery",  "SetOperation",
      "Eval",   "Filter", "Explode",  "ToStruct"};
  // Same rule as kNames, with the set kind as the index: Union must be 0 and SymmetricDifference
  // 3.
  static constexpr std::string_view kSetKinds[] = {"Union", "Intersection", "Difference", "SymmetricDifference"};
  std::string out(kNames[static_cast<size_t>(op.kind)]);
  switch (op.kind) {
    case K::Contains: return out + "{" + flag("nulls_equal", op.nulls_equal) + "}";
    case K::Get: return out + "{" + flag("null_on_oob", op.null_on_oob) + "}";
    case K::Sort: return out + "{" + flag("descending", op.descending) + ", " + flag("nulls_last", op.nulls_last) + "}";
    case K::Any:
    case K::All:
    case K::Join: return out + "{" + flag("ignore_nulls", op.ignore_nulls) + "}";
    case K::SetOperation: return out + "{" + std::string(kSetKinds[static_cast<size_t>(op.set_kind)]) + "}";
    case K::Explode:
      return out + "{" + flag("empty_as_null", op.empty_as_null) + ", " + flag("keep_nulls", op.keep_nulls) + "}";
    case K::ToStruct: return out + names_text(op.names);
    // Kinds without a case show their bare name. An option that starts to apply to one of them
    // needs a case here, or trees that differ in it give the same text.
    default: return out;
  }
}

inline std::string struct_op_text(const ops::StructOp& op) {
  switch (op.kind) {
    case ops::StructOpKind::FieldByName: return "FieldByName" + names_text(op.names);
    case ops::StructOpKind::RenameFields: return "RenameFields" + names_text(op.names);
    case ops::StructOpKind::WithFields: return "WithFields" + names_text(op.names);
    case ops::StructOpKind::JsonEncode: return "JsonEncode";
  }
  return "?";
}

// Declared ahead because render and args_text call each other, and args_text comes first.
inline std::string render(const Expr<ColumnRef>& expr);

inline std::string args_text(const std::vector<Expr<ColumnRef>>& args) {
  std::string out = "[";
  for (size_t i = 0; i < args.size(); ++i) {
    if (i > 0) out += ", ";
    out += render(args[i]);
  }
  return out + "]";
}

// Walks the tree depth first. as() gives a null pointer for a node of another kind, so the first
// test that matches decides the form, and child nodes are rendered by recursion. A Plus over edge
// w and the literal 1 gets its two arguments from args_text and wraps them in Scalar(...).
inline std::string render(const Expr<ColumnRef>& expr) {
  using E = Expr<ColumnRef>;
  if (const auto* node = expr.as<E::Column>()) return "Column(" + column_text(node->column) + ")";
  if (expr.as<E::Element>() != nullptr) return "Element";
  // The debug form keeps the kind of a number, so I64(1) and U64(1) stay distinct in the text.
  if (const auto* node = expr.as<E::Literal>()) return "Literal(" + node->value.debug() + ")";
  if (const auto* node = expr.as<E::Alias>()) return "Alias(" + text::quoted(node->name) + ", " + render(*node->inner) + ")";
  if (const auto* node = expr.as<E::Ternary>()) {
    return "Ternary(" + render(*node->predicate) + ", " + render(*node->truthy) + ", " + render(*node->falsy) + ")";
  }
  if (const auto* node = expr.as<E::Scalar>()) {
    return "Scalar(" + std::string(ops::scalar::op_name(node->op)) + ", " + args_text(node->args) + ")";
  }
  if (const auto* node = expr.as<E::Str>()) {
    return "Str(" + std::string(string_op_text(node->op)) + ", " + args_text(node->args) + ")";
  }
  if (const auto* node = expr.as<E::List>()) return "List(" + list_op_text(node->op) + ", " + args_text(node->args) + ")";
  if (const auto* node = expr.as<E::Struct>()) {
    return "Struct(" + struct_op_text(node->op) + ", " + args_text(node->args) + ")";
  }
  return "?";
}

}  // namespace korvane::dsl::test
