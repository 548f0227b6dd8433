// The operations of compiled programs and the functions that evaluate them
// (see compiled_program.hpp); used by `ProgramBuilder` to pick each node's
// function. Internal to the compiled programs.
#pragma once

#include <cstdint>

#include "korvane/dsl/compiled_program.hpp"

namespace korvane::dsl::compiled {

enum class Op : uint8_t {
  Const,         // a constant
  Column,        // a Boolean or fixed-width payload cell
  State,         // a state slot
  Id,            // the external ID of the source node (variant 0), target node (1) or edge (2)
  StrCompare,    // a string cell against a literal; variant: the ScalarOp, + 0x80 when the literal is first
  StrPredicate,  // a string cell tested with a literal pattern; variant: the StringOp
  General,       // a subtree evaluated by the general evaluator
  Eq,
  NotEq,
  Lt,
  LtEq,
  Gt,
  GtEq,
  Plus,
  Minus,
  Multiply,
  Divide,
  Modulus,
  BitAnd,
  BitOr,
  BitXor,
  And,
  Or,
  Not,
  IsNull,
  IsNotNull,
  CastBool,
  CastI64,
  CastU64,
  CastF64,
  MaskIfAny,  // value, mask, and the result when they share a bit
  Ternary,    // predicate, truthy, falsy
};

// How a node's function reads one argument: through the argument's own node
// (a memoised node's memo looked at in place first), or in place as a
// constant, a state slot or a payload column.
enum class ArgKind : uint8_t { Node, Memo, Const, State, Column };

// The number of arguments (child expressions) of `op`: 0 to 3.
int arg_count(Op op);

// Leaves (Const, Column, State) are read in place by the nodes above them.
inline bool is_leaf(Op op) { return op == Op::Const || op == Op::Column || op == Op::State; }

// The function of a node of `op` whose arguments are read as `first` and
// `second` (each ignored beyond the arguments `op` has; MaskIfAny and
// Ternary read theirs through nodes).
NodeFn node_fn(Op op, ArgKind first, ArgKind second);

// The function of a memoised node: the memo, else `Node::compute`.
NodeFn memoised_fn();

}  // namespace korvane::dsl::compiled
