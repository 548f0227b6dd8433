// The expression tree of the kernel language.
//
// `Expr<C>` is generic over its column reference type: the parser builds
// `Expr<ColumnRef>` (columns still named), binding rebuilds it once per search
// as `Expr<BoundColumn>` (columns resolved to readers and slots) with
// `try_map_column`. Every node owns its children; a tree has no sharing and no
// cycles, and copying a tree copies it deeply (literal values share their
// immutable payloads, which cannot be observed).
//
// Trees are immutable once built and may be read by any number of threads.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "korvane/dsl/ops/list.hpp"
#include "korvane/dsl/ops/scalar.hpp"
#include "korvane/dsl/ops/string.hpp"
#include "korvane/dsl/ops/struct_.hpp"
#include "korvane/dsl/value.hpp"
#include "korvane/error.hpp"

namespace korvane::dsl::expr {

// A column reference as written in the expression JSON: src.id, dest.id,
// edge.id, or scope.field with scope src, dest, edge or state.
struct ColumnRef {
  enum class Kind : uint8_t { SrcId = 0, DestId = 1, EdgeId = 2, Src = 3, Dest = 4, Edge = 5, State = 6 };
  Kind kind = Kind::SrcId;
  std::string name;  // the field or state name; empty for the three ID kinds

  static ColumnRef src_id() { return {Kind::SrcId, {}}; }
  static ColumnRef dest_id() { return {Kind::DestId, {}}; }
  static ColumnRef edge_id() { return {Kind::EdgeId, {}}; }
  static ColumnRef src(std::string field) { return {Kind::Src, std::move(field)}; }
  static ColumnRef dest(std::string field) { return {Kind::Dest, std::move(field)}; }
  static ColumnRef edge(std::string field) { return {Kind::Edge, std::move(field)}; }
  static ColumnRef state(std::string name) { return {Kind::State, std::move(name)}; }

  friend bool operator==(const ColumnRef&, const ColumnRef&) = default;
};

// An owning pointer that copies its pointee deeply.
template <class T>
class Box {
 public:
  explicit Box(T value) : ptr_(std::make_unique<T>(std::move(value))) {}
  Box(const Box& other) : ptr_(std::make_unique<T>(*other.ptr_)) {}
  Box(Box&&) noexcept = default;
  Box& operator=(const Box& other) {
    if (this != &other) ptr_ = std::make_unique<T>(*other.ptr_);
    return *this;
  }
  Box& operator=(Box&&) noexcept = default;

  T& operator*() { return *ptr_; }
  const T& operator*() const { return *ptr_; }
  T* operator->() { return ptr_.get(); }
  const T* operator->() const { return ptr_.get(); }

  // Moves the pointee out; the box is empty afterwards.
  T take() && { return std::move(*ptr_); }

 private:
  std::unique_ptr<T> ptr_;
};

template <class C>
struct Expr {
  enum class Kind : uint8_t { Column = 0, Element, Literal, Alias, Ternary, Scalar, Str, List, Struct };

  struct Column {
    C column;
  };
  struct Element {};
  struct Literal {
    Value value;
  };
  struct Alias {
    std::string name;
    Box<Expr> inner;
  };
  struct Ternary {
    Box<Expr> predicate;
    Box<Expr> truthy;
    Box<Expr> falsy;
  };
  struct Scalar {
    std::vector<Expr> args;
    ops::ScalarOp op;
  };
  struct Str {
    std::vector<Expr> args;
    ops::StringOp op;
  };
  struct List {
    std::vector<Expr> args;
    ops::ListOp op;
  };
  struct Struct {
    ops::StructOp op;
    std::vector<Expr> args;
  };

  using Node = std::variant<Column, Element, Literal, Alias, Ternary, Scalar, Str, List, Struct>;
  Node node;

  Kind kind() const { return static_cast<Kind>(node.index()); }
  template <class N>
  const N* as() const {
    return std::get_if<N>(&node);
  }
  template <class N>
  N* as() {
    return std::get_if<N>(&node);
  }

  static Expr column(C c) { return Expr{Column{std::move(c)}}; }
  static Expr element() { return Expr{Element{}}; }
  static Expr literal(Value v) { return Expr{Literal{std::move(v)}}; }
  static Expr alias(std::string name, Expr inner) {
    return Expr{Alias{std::move(name), Box<Expr>(std::move(inner))}};
  }
  static Expr ternary(Expr predicate, Expr truthy, Expr falsy) {
    return Expr{Ternary{Box<Expr>(std::move(predicate)), Box<Expr>(std::move(truthy)),
                        Box<Expr>(std::move(falsy))}};
  }
  static Expr scalar(ops::ScalarOp op, std::vector<Expr> args) { return Expr{Scalar{std::move(args), op}}; }
  static Expr str(ops::StringOp op, std::vector<Expr> args) { return Expr{Str{std::move(args), op}}; }
  static Expr list(ops::ListOp op, std::vector<Expr> args) { return Expr{List{std::move(args), std::move(op)}}; }
  static Expr structure(ops::StructOp op, std::vector<Expr> args) {
    return Expr{Struct{std::move(op), std::move(args)}};
  }
};

template <class C, class F>
auto try_map_column(Expr<C> tree, F& mapping) -> Result<Expr<typename std::invoke_result_t<F&, C&&>::value_type>>;

// Converts every element of `args`, in order, with try_map_column. The first
// error is returned unchanged; later elements are not converted.
template <class C, class F>
auto map_args(std::vector<Expr<C>> args, F& mapping)
    -> Result<std::vector<Expr<typename std::invoke_result_t<F&, C&&>::value_type>>> {
  using B = typename std::invoke_result_t<F&, C&&>::value_type;
  std::vector<Expr<B>> bound;
  bound.reserve(args.size());
  for (auto& arg : args) {
    KV_ASSIGN_OR_RETURN(auto mapped, try_map_column(std::move(arg), mapping));
    bound.push_back(std::move(mapped));
  }
  return bound;
}

// Rebuilds `tree` node for node with every column reference converted by
// `mapping` (a callable C&& -> Result<B>), depth first: an alias's inner
// expression; a conditional's predicate, truthy, falsy; an operation's
// arguments in order. The first failure ends the walk and is returned.
template <class C, class F>
auto try_map_column(Expr<C> tree, F& mapping) -> Result<Expr<typename std::invoke_result_t<F&, C&&>::value_type>> {
  using B = typename std::invoke_result_t<F&, C&&>::value_type;
  using Out = Expr<B>;
  using In = Expr<C>;
  switch (tree.kind()) {
    case In::Kind::Column: {
      KV_ASSIGN_OR_RETURN(B column, mapping(std::move(std::get<typename In::Column>(tree.node).column)));
      return Out::column(std::move(column));
    }
    case In::Kind::Element:
      return Out::element();
    case In::Kind::Literal:
      return Out::literal(std::move(std::get<typename In::Literal>(tree.node).value));
    case In::Kind::Alias: {
      auto& node = std::get<typename In::Alias>(tree.node);
      KV_ASSIGN_OR_RETURN(Out inner, try_map_column(std::move(node.inner).take(), mapping));
      return Out::alias(std::move(node.name), std::move(inner));
    }
    case In::Kind::Ternary: {
      auto& node = std::get<typename In::Ternary>(tree.node);
      KV_ASSIGN_OR_RETURN(Out predicate, try_map_column(std::move(node.predicate).take(), mapping));
      KV_ASSIGN_OR_RETURN(Out truthy, try_map_column(std::move(node.truthy).take(), mapping));
      KV_ASSIGN_OR_RETURN(Out falsy, try_map_column(std::move(node.falsy).take(), mapping));
      return Out::ternary(std::move(predicate), std::move(truthy), std::move(falsy));
    }
    case In::Kind::Scalar: {
      auto& node = std::get<typename In::Scalar>(tree.node);
      KV_ASSIGN_OR_RETURN(auto args, map_args(std::move(node.args), mapping));
      return Out::scalar(node.op, std::move(args));
    }
    case In::Kind::Str: {
      auto& node = std::get<typename In::Str>(tree.node);
      KV_ASSIGN_OR_RETURN(auto args, map_args(std::move(node.args), mapping));
      return Out::str(node.op, std::move(args));
    }
    case In::Kind::List: {
      auto& node = std::get<typename In::List>(tree.node);
      KV_ASSIGN_OR_RETURN(auto args, map_args(std::move(node.args), mapping));
      return Out::list(std::move(node.op), std::move(args));
    }
    case In::Kind::Struct: {
      auto& node = std::get<typename In::Struct>(tree.node);
      KV_ASSIGN_OR_RETURN(auto args, map_args(std::move(node.args), mapping));
      return Out::structure(std::move(node.op), std::move(args));
    }
  }
  programming_error("internal error: entered unreachable code: expression kind");
}

}  // namespace korvane::dsl::expr

namespace korvane::dsl {
using expr::ColumnRef;
using expr::Expr;
}  // namespace korvane::dsl
