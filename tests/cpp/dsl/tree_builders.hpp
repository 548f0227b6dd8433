// Short builders of parsed expression trees for evaluator tests:
// col(ColumnRef::edge("w")), lit(Value), op(ScalarOp::Plus, {...}),
// list(ListOpKind::Eval, {...}), structure(StructOpKind::WithFields, {"n"}, {...}).
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "korvane/dsl/expr.hpp"

namespace korvane::dsl::test {

using E = Expr<ColumnRef>;

inline E col(ColumnRef column) { return E::column(std::move(column)); }
inline E lit(Value value) { return E::literal(std::move(value)); }
inline E element() { return E::element(); }
inline E op(ops::ScalarOp scalar_op, std::vector<E> args) { return E::scalar(scalar_op, std::move(args)); }
// The new name is fixed, so tests that look at the output name must expect "renamed".
inline E alias(E inner) { return E::alias("renamed", std::move(inner)); }
// The predicate comes first, then the branch for true, then the one for false.
inline E when(E predicate, E truthy, E falsy) {
  return E::ternary(std::move(predicate), std::move(truthy), std::move(falsy));
}
inline E str(ops::StringOp string_op, std::vector<E> args) { return E::str(string_op, std::move(args)); }
// Only the kind is set; the remaining members of ListOp keep their defaults, so operations that
// need more settings cannot be built with this helper.
inline E list(ops::ListOpKind kind, std::vector<E> args) {
  ops::ListOp list_op;
  list_op.kind = kind;
  return E::list(std::move(list_op), std::move(args));
}
// The names become part of the operation itself, while the arguments become child expressions of
// the node.
inline E structure(ops::StructOpKind kind, std::vector<std::string> names, std::vector<E> args) {
  return E::structure(ops::StructOp{kind, std::move(names)}, std::move(args));
}

}  // namespace korvane::dsl::test
