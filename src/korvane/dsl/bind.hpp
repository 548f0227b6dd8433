// Binding a compiled expression kernel to one graph, and the kernel's
// per-edge transition.
//
// - `BoundColumn`: a column reference resolved against a graph: one of the
//   three external IDs, a typed reader on a payload table (source node,
//   target node or edge), a state slot, or a state name that no part of the
//   kernel defines (it reads as Null).
// - `bind_column` / `bind_expr`: the column mapping, and an expression tree
//   rebuilt with it (depth first, the first failure returned unchanged).
// - `BoundKernel`: visit, next_state as (slot, expression) pairs, stop, the
//   state names in slot order (sorted byte-wise, without repeats) and the
//   initial state with one value per slot.
// - `BoundKernel::reference_step`: the transition over plain fields, by the
//   general evaluator: visit on the current state; when it passes, a new
//   state whose next_state slots are all computed from the CURRENT state (a
//   later entry for the same slot wins); then stop on the NEW state. Null
//   counts as false for both visit and stop; any other non-boolean fails
//   with "expected boolean expression, got {:?}".
// - `BoundKernel::step`: the same transition, computed by the kernel's
//   compiled form (compiled_kernel.hpp), which gives the reference's results
//   and errors. It touches nothing: its callers touch the payload cells of
//   the edges ahead (`touch`, `CellPrefetch`), so that their cache misses
//   overlap instead of following one another.
// - `BoundKernel::transition`: `step` in the shape of the search engine's
//   kernel protocol, after touching the edge's payload cells. The engine's
//   context and transition types live in the layer above this one, so the
//   engine names, through `TransitionFor`, the transition type that answers
//   its context type (see
//   traversal/expr_kernel.hpp); including that header makes `BoundKernel` a
//   kernel of the engine.
//
// Thread safety: a BoundKernel is immutable after `bind`; any number of
// threads may call `step` and `transition` on it at once, each with its own
// state. It owns its readers, which share the graph's payload buffers and
// stay valid while the graph is not changed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "korvane/dsl/arrow_value.hpp"
#include "korvane/dsl/cell_prefetch.hpp"
#include "korvane/dsl/expr.hpp"
#include "korvane/dsl/kernel.hpp"
#include "korvane/error.hpp"
#include "korvane/graph/graph.hpp"

namespace korvane::dsl::compiled {
class CompiledKernel;
}  // namespace korvane::dsl::compiled

namespace korvane::dsl::bind {

struct BoundColumn {
  struct SrcId {};
  struct DestId {};
  struct EdgeId {};
  struct Src {
    ColumnReader reader;  // on the node payload table, read at the source row
  };
  struct Dest {
    ColumnReader reader;  // on the node payload table, read at the target row
  };
  struct Edge {
    ColumnReader reader;  // on the edge payload table, read at the edge row
  };
  struct State {
    size_t slot;
  };
  struct UnknownState {};

  enum class Kind : uint8_t { SrcId = 0, DestId, EdgeId, Src, Dest, Edge, State, UnknownState };
  using Alternative = std::variant<SrcId, DestId, EdgeId, Src, Dest, Edge, State, UnknownState>;

  Alternative alternative;

  Kind kind() const noexcept { return static_cast<Kind>(alternative.index()); }
  template <class A>
  const A* as() const noexcept {
    return std::get_if<A>(&alternative);
  }
};

using BoundExpr = Expr<BoundColumn>;

// The column mapping of binding. ID references (and the fields "id" of any
// scope, "src" and "dest" of the edge scope) become ID columns; other
// payload fields get a reader bound on the node or edge payload table, whose
// errors are returned unchanged; a state name is looked up in the sorted
// `state_names` (its slot, or UnknownState).
Result<BoundColumn> bind_column(const graph::Graph& graph, std::span<const std::string> state_names,
                                ColumnRef column);

// `expr` with every column reference mapped by `bind_column`.
Result<BoundExpr> bind_expr(const graph::Graph& graph, std::span<const std::string> state_names,
                            Expr<ColumnRef> expr);

// The engine side declares, for its edge-context type, the transition type
// that kernels answer with: a type with static `reject()`, `next(StateVec)`
// and `stop(StateVec)`, and `state()`, the carried state of a Continue or
// Stop.
template <class Ctx>
struct TransitionFor;

struct BoundKernel {
  using State = StateVec;

  // What one edge comes to.
  enum class Verdict : uint8_t { Reject, Continue, Stop };

  BoundExpr visit;
  std::vector<std::pair<size_t, BoundExpr>> next_state;  // (slot, expression), in the kernel's order
  BoundExpr stop;
  std::vector<std::string> state_names;  // slot i is named state_names[i]
  StateVec initial_state;                // one value per slot
  // The payload cells each transition reads, touched before evaluating
  // (derived from the bound expressions).
  CellPrefetch prefetch;
  // The kernel compiled into typed code; shared by copies of the kernel.
  std::shared_ptr<const compiled::CompiledKernel> compiled;

  // Binds `kernel` (consumed) to `graph`: state names into slots, then visit,
  // each next_state expression in order, and stop. The first reader error is
  // returned as it is.
  static Result<BoundKernel> bind(const graph::Graph& graph, DslKernel kernel);

  // The transition of the edge `edge` from node row `from` to node row `to`
  // on a path whose state is `state` (one value per slot), by the compiled
  // kernel; the caller touches the edge's cells beforehand. On Continue and
  // Stop, `next` holds the new state; on Reject and on error it is left in
  // an unspecified state.
  Result<Verdict> step(const graph::Graph& graph, const StateVec& state, uint32_t from, uint32_t to, uint32_t edge,
                       StateVec& next) const;
  // Touches the payload cells that `step` reads for that edge (a cache
  // hint; reads nothing). Always inlined, as `CellPrefetch::touch`.
  [[gnu::always_inline]] void touch(uint32_t from, uint32_t to, uint32_t edge) const noexcept { prefetch.touch(from, to, edge); }
  // The same transition by the general evaluator alone: the plain
  // reference that `step` is tested against.
  Result<Verdict> reference_step(const graph::Graph& graph, const StateVec& state, uint32_t from, uint32_t to,
                                 uint32_t edge, StateVec& next) const;

  // `step` over the engine's edge context (graph, state, from, to, edge).
  // The new state is built inside the answer itself (a Continue, the common
  // outcome), so it is not moved on the way out.
  template <class Ctx, class T = typename TransitionFor<Ctx>::type>
  Result<T> transition(const Ctx& ctx) const {
    touch(ctx.from, ctx.to, ctx.edge);
    Result<T> answer = T::next(StateVec());
    Result<Verdict> verdict = step(ctx.graph, ctx.state, ctx.from, ctx.to, ctx.edge, answer->state());
    if (!verdict.ok()) {
      answer = std::move(verdict).error();
    } else if (*verdict == Verdict::Reject) {
      answer = T::reject();
    } else if (*verdict == Verdict::Stop) {
      answer = T::stop(std::move(answer->state()));
    }
    return answer;
  }
};

}  // namespace korvane::dsl::bind

namespace korvane::dsl {
using bind::BoundColumn;
using bind::BoundExpr;
using bind::BoundKernel;
}  // namespace korvane::dsl
