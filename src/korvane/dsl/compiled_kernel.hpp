// `CompiledKernel`: a bound expression kernel compiled into typed code, and
// its transition.
//
// Compiled once per binding from the bound kernel's visit, next_state and
// stop: visit and the next_state expressions into one program, whose nodes
// shared between them are memoised (they read the same state before the
// edge, so a subexpression such as `state.cost + edge.w` in visit and in
// next_state is computed once per edge), and stop into another (it reads the
// state after the edge). A state slot that starts as a string, list or
// struct, or that a next_state expression usually sets to one, is treated as
// such by the compiler (see program_builder.hpp).
//
// `step` is the transition of `BoundKernel::reference_step` with each
// expression first tried in typed code; an expression the typed code leaves
// undecided is evaluated again by the general evaluator, on a copy of the
// bound tree kept here. Results, errors and the order in which the
// expressions are evaluated are those of the reference. The common case
// takes a shorter road: when no expression is a general node as a whole and
// every slot of the state is plain, `step` computes visit, the next_state
// values and stop in typed code alone and writes the new state's slots as
// plain values; the first value left undecided sends the edge down the
// mixed road above, from the start.
//
// Thread safety: immutable after `compile`; any number of threads may call
// `step` at once. It refers to the graph's payload buffers (through the
// readers it keeps) and to the graph's IDs, so the graph must outlive it
// unchanged.
#pragma once

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "korvane/dsl/bind.hpp"
#include "korvane/dsl/compiled_program.hpp"
#include "korvane/dsl/program_builder.hpp"
#include "korvane/dsl/state_vec.hpp"
#include "korvane/error.hpp"
#include "korvane/graph/graph.hpp"

namespace korvane::dsl::compiled {

class CompiledKernel {
 public:
  using Verdict = BoundKernel::Verdict;

  // Compiles `kernel` (bound to `graph`); the result keeps its own copies of
  // the bound trees.
  static std::shared_ptr<const CompiledKernel> compile(const graph::Graph& graph, const BoundKernel& kernel);

  // As `BoundKernel::reference_step`.
  Result<Verdict> step(const graph::Graph& graph, const StateVec& state, uint32_t from, uint32_t to, uint32_t edge,
                       StateVec& next) const;

  // The program of visit and next_state, and the one of stop (for tests and
  // diagnostics).
  const Program& before_edge() const { return before_; }
  const Program& after_edge() const { return after_; }

 private:
  struct NextState {
    size_t slot;
    const BoundExpr* tree;
    ProgramBuilder::Root root;
  };

  CompiledKernel() = default;

  // The transition with each expression tried in typed code and, when left
  // undecided, evaluated by the general evaluator.
  Result<Verdict> mixed_step(const graph::Graph& graph, const StateVec& state, uint32_t from, uint32_t to,
                             uint32_t edge, StateVec& next) const;

  // The trees, kept here so that the programs' General nodes and the
  // fallbacks refer to trees that never move.
  BoundExpr visit_tree_ = BoundExpr::element();
  std::vector<std::pair<size_t, BoundExpr>> next_trees_;
  BoundExpr stop_tree_ = BoundExpr::element();

  Program before_;
  Program after_;
  ProgramBuilder::Root visit_{};
  std::vector<NextState> next_;
  ProgramBuilder::Root stop_{};
  // No expression is a general node as a whole.
  bool all_typed_ = false;
  size_t max_next_slot_ = 0;  // the largest slot a next_state expression sets
};

}  // namespace korvane::dsl::compiled
