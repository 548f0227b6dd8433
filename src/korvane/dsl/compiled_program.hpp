// `Program`: bound expressions compiled into typed code over plain values.
//
// A program is a pool of nodes (the expression trees it was built from, with
// equal subtrees stored once) in which every column reference is already
// resolved to its buffers: a payload column to its typed cells, a state
// name to its slot. Each node holds a pointer to a function made for its
// operation and for the kinds of its arguments: an argument that is a
// constant, a state slot or a payload column is read in place by that
// function; any other argument is a node of its own, evaluated through its
// function pointer. Evaluating a node yields a `PlainValue` (Null, Bool,
// I64, U64 or F64, held in registers) or `Undecided`.
//
// Every node reproduces the general evaluator exactly wherever it decides:
// the same value, the same evaluation order. Wherever that evaluator would
// fail or build a value that is not plain (a string, a list, a struct), the
// node answers Undecided instead, and so does every node above it; the
// caller then evaluates the whole expression again with the general
// evaluator, which reaches the same values and reports the error itself.
// Since evaluation is pure, the answer is always the general evaluator's.
// Parts the typed code does not handle (list, struct and most string
// operations, casts to strings, string and list columns standing alone) are
// general nodes that call the general evaluator on their subtree and take
// its value when it is plain.
//
// Memoised nodes: a node shared by several expressions of one program (say
// `state.cost + edge.w` in visit and in a next_state entry, which both read
// the state before the edge) can be marked to keep its value for the rest
// of one evaluation context (`Frame`): computed once, reused after. Only
// decided values are kept, so reusing one replaces a computation that would
// have given that very value without an error.
//
// Thread safety: immutable after building; any number of threads may
// evaluate one program at once, each with its own frame. A program refers to
// the bound trees of its general nodes and to the graph's payload buffers;
// both must outlive it. Nodes point to each other and into the program's
// tables: a program is moved, never copied.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "korvane/dsl/arrow_value.hpp"
#include "korvane/dsl/bind.hpp"
#include "korvane/dsl/plain_value.hpp"
#include "korvane/dsl/state_vec.hpp"
#include "korvane/graph/graph.hpp"

namespace korvane::dsl::compiled {

// Which row of the edge a payload column is read at (an index of
// `Frame::rows`).
enum class RowOf : uint8_t { Src, Dest, Edge };

// The cell types of the payload columns typed code reads.
enum class CellType : uint8_t { Bool, I8, I16, I32, I64, U8, U16, U32, U64, F32, F64 };

// A Boolean or fixed-width numeric payload column, as raw buffers.
struct ColumnCells {
  const uint8_t* validity;  // nullptr: no nulls
  const void* values;
  int64_t bit_offset;
  uint64_t length;
  CellType type;
  RowOf row;
};

// A string payload column with the literal it is compared with or tested
// against (a Str, or Null for a pattern).
struct StringCells {
  ColumnReader reader;
  RowOf row;
  Value literal;
};

// The largest number of memoised nodes of one program.
inline constexpr size_t kMaxMemo = 32;

// The values memoised nodes have kept: slot m is `values[m]` once bit m of
// `known` is set. The values are left uninitialised until used.
struct Memo {
  uint32_t known = 0;
  std::array<PlainValue, kMaxMemo> values;
};

// What one evaluation reads, and where its memoised nodes keep their values.
struct Frame {
  const graph::Graph& graph;
  const StateVec& state;
  uint32_t rows[3];  // by RowOf: the source node's, the target node's and the edge's row
  Memo* memo;        // nullptr for a program without memoised nodes

  uint32_t src_row() const noexcept { return rows[static_cast<size_t>(RowOf::Src)]; }
  uint32_t dst_row() const noexcept { return rows[static_cast<size_t>(RowOf::Dest)]; }
  uint32_t edge_row() const noexcept { return rows[static_cast<size_t>(RowOf::Edge)]; }
};

struct Node;
using NodeFn = PlainValue (*)(const Node& node, Frame& frame);

// One argument of a node, read as the node's function expects it.
union Arg {
  const Node* node;
  const PlainValue* constant;
  const ColumnCells* column;
  const StringCells* string;
  const BoundExpr* tree;
  uint64_t slot;
};

struct Node {
  NodeFn fn;        // evaluates the node
  NodeFn compute;   // a memoised node's evaluation proper (`fn` looks at the memo first)
  Arg args[3];
  uint16_t memo;    // 1 + the memo slot of a memoised node; 0 otherwise
  uint8_t variant;  // the operation's detail: which ID, which comparison, which string test
};

class Program {
 public:
  Program() = default;
  Program(Program&&) noexcept = default;
  Program& operator=(Program&&) noexcept = default;
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  // The value of root `root` (an index `ProgramBuilder::add` handed out), or
  // Undecided.
  PlainValue run(uint32_t root, Frame& frame) const {
    const Node& node = *roots_[root];
    return node.fn(node, frame);
  }

  size_t size() const { return nodes_.size(); }
  size_t memo_slots() const { return memo_slots_; }
  // The number of nodes evaluated by the general evaluator.
  size_t general_nodes() const { return generals_.size(); }

 private:
  friend class ProgramBuilder;

  std::unique_ptr<Node[]> nodes_owner_;
  std::span<Node> nodes_;
  std::vector<const Node*> roots_;
  std::unique_ptr<PlainValue[]> constants_;
  std::unique_ptr<ColumnCells[]> columns_;
  std::vector<std::unique_ptr<StringCells>> strings_;
  std::vector<const BoundExpr*> generals_;
  size_t memo_slots_ = 0;
};

}  // namespace korvane::dsl::compiled
