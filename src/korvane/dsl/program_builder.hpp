// `ProgramBuilder`: compiles bound expressions into one `Program`.
//
// Each call of `add` compiles one expression (a root) into the pool of the
// program under construction; nodes are built children first, and a node
// equal to one built before (same operation, same arguments, same constant,
// column or slot) is not built again but shared. `finish` links the nodes
// (each gets the function for its operation and the kinds of its arguments)
// and, when asked to, marks the memoised nodes (see compiled_program.hpp):
// every shared node that computes something, up to `kMaxMemo` of them.
//
// What becomes typed code: columns of Boolean and fixed-width numeric types,
// state slots, integer external IDs, plain literals, the conditional, And,
// Or, Not, the null tests, comparisons, arithmetic, bitwise operations,
// MaskIfAny and the casts to Bool, I64, U64 and F64 (each with the number of
// arguments it takes), comparisons of a string column with a string literal
// and string predicates of a string column with a literal pattern.
// Everything else is a general node. A typed operation with an argument
// that usually is not plain (a string, list or struct column, literal or
// operation, a state slot said to hold such values, a string ID) becomes a
// general node as well, so that the typed code is not tried where it would
// almost always give up.
//
// Thread safety: a builder is used by one thread. The program refers to the
// trees passed to `add` (for its general nodes) and to the readers' buffers;
// they must outlive it.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <tuple>
#include <vector>

#include "korvane/dsl/compiled_ops.hpp"
#include "korvane/dsl/compiled_program.hpp"

namespace korvane::dsl::compiled {

class ProgramBuilder {
 public:
  // `slot_not_plain[s]`: state slot s usually holds a string, list or
  // struct.
  ProgramBuilder(const graph::Graph& graph, std::vector<bool> slot_not_plain);

  struct Root {
    uint32_t index;   // the root's index in the program (`Program::run`)
    bool general;     // the whole expression is one general node
    bool not_plain;   // its value usually is a string, list or struct
  };

  // Compiles `expr` (which must outlive the program) as one more root.
  Root add(const BoundExpr& expr);

  // The program; with `memoise`, shared nodes keep their values within one
  // frame.
  Program finish(bool memoise) &&;

 private:
  // A node before linking: arguments and table entries by index.
  struct Draft {
    Op op;
    uint8_t variant = 0;
    uint32_t a = 0;  // the first argument, or the entry of the node's table (constant, column, ...)
    uint32_t b = 0;
    uint32_t c = 0;
  };
  struct Compiled {
    uint32_t node;
    bool not_plain;
  };

  Compiled compile(const BoundExpr& expr);
  Compiled compile_column(const BoundColumn& column, const BoundExpr& expr);
  Compiled compile_scalar(const BoundExpr::Scalar& scalar, const BoundExpr& expr);
  Compiled compile_string(const BoundExpr::Str& node, const BoundExpr& expr);
  // The Const node of `value`.
  Compiled constant(PlainValue value);
  // A general node for `expr`.
  Compiled general(const BoundExpr& expr, bool not_plain);
  // A node for a string column and a literal.
  Compiled string_cells(Op op, uint8_t variant, const ColumnReader& reader, RowOf row, const Value& literal);
  // The draft, or the equal one built before.
  uint32_t intern(Draft draft);

  const graph::Graph& graph_;
  std::vector<bool> slot_not_plain_;
  std::vector<Draft> drafts_;
  std::map<std::tuple<Op, uint8_t, uint32_t, uint32_t, uint32_t>, uint32_t> interned_;
  std::vector<uint32_t> roots_;
  std::vector<PlainValue> constants_;
  std::vector<ColumnCells> columns_;
  std::vector<std::unique_ptr<StringCells>> strings_;
  std::vector<const BoundExpr*> generals_;
};

}  // namespace korvane::dsl::compiled
