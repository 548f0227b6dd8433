// `SearchAdapter`: how the engine reaches one kind of graph plus kernel, and
// `eval_arena_edge`, the evaluation of one edge for an arena path under the
// per-path visit cap.
//
// An adapter names its types and offers seven operations (all const; an
// adapter is shared read-only, also by pool threads):
//
//   using State = ...;           // the kernel's state, held by every entry
//   using PayloadContext = ...;  // per-worker kernel context; default-constructed
//                                // fresh (PayloadCache, or NoPayload)
//   using Path = ...;            // what `materialize` builds
//   using SearchOutput = ...;    // aggregate {std::vector<Path> paths; SearchStats stats;}
//
//   uint64_t node_count() const;  // sizes the depth-first visit counts
//   std::optional<uint32_t> resolve_start(const OwnedGraphId&) const;
//   State initial_state() const;
//   Result<Transition<State>> evaluate(const State&, const PayloadContext&,
//                                      uint32_t from, uint32_t target, uint32_t edge) const;
//   template <class V> Status for_each_range(uint32_t node, uint64_t start, uint64_t end, V&& visit) const;
//   Result<uint64_t> out_degree(uint32_t node) const;
//   Result<Path> materialize(const PathArena<State>&, uint64_t index, bool intermediate_states) const;
//   Status prefetch(std::span<const uint32_t> nodes) const;
//
// Optional fast operations, used by the depth-first slice when an adapter
// offers them (each is detected on its own):
//
//   OutEdges out_edges(uint32_t node) const;
//       the node's out-edge list in memory (targets and edge rows side by
//       side, `degree` entries). An adapter offering it promises that
//       `prefetch` does nothing and that `out_degree` answers `degree`
//       without failing: the slice then calls neither.
//   Result<Verdict> step(const State&, const PayloadContext&, uint32_t from,
//                        uint32_t target, uint32_t edge, State& next) const;
//       `evaluate` with the new state written into `next` (Continue, Stop)
//       instead of carried in a transition; same results, same errors.
//   void touch(const PayloadContext&, uint32_t from, uint32_t target, uint32_t edge) const;
//       a cache hint for the payload cells that `evaluate` of that edge
//       will read; reads nothing, cannot fail.
//   void touch_out_edges(uint32_t node) const;
//       a cache hint for the start of the node's out-edge list.
//
// `for_each_range` offers the out-edges at positions start (inclusive) to end
// (exclusive) of the node's out-edge list, in order, to `visit(edge, target)`,
// which answers Result<Flow>: Continue, Stop (ends the walk with success) or
// an error (ends it and is returned). start <= end <= out-degree, else a
// programming error. The visitor is a template parameter: no indirect call per
// edge.
#pragma once

#include <concepts>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "korvane/error.hpp"
#include "korvane/graph/ids.hpp"
#include "korvane/traversal/engine/path_arena.hpp"
#include "korvane/traversal/engine/run_config.hpp"
#include "korvane/traversal/search_stats.hpp"
#include "korvane/traversal/transition.hpp"

namespace korvane::traversal::engine {

using kernel::Transition;

// The answer of a per-edge visitor.
enum class Flow : uint8_t { Continue, Stop };

// The payload context of adapters that need none.
struct NoPayload {};

namespace detail {
// A visitor type used only to check the for_each_range signature.
struct ProbeVisitor {
  Result<Flow> operator()(uint32_t, uint32_t) const { return Flow::Continue; }
};
}  // namespace detail

template <class A>
concept SearchAdapter =
    requires {
      typename A::State;
      typename A::PayloadContext;
      typename A::Path;
      typename A::SearchOutput;
    } && std::default_initializable<typename A::PayloadContext> && std::copy_constructible<typename A::State> &&
    requires(const A& adapter, const graph::repo::OwnedGraphId& id, const typename A::State& state,
             const typename A::PayloadContext& payloads, uint32_t node, uint64_t position,
             const PathArena<typename A::State>& entries, std::span<const uint32_t> nodes) {
      { adapter.node_count() } -> std::convertible_to<uint64_t>;
      { adapter.resolve_start(id) } -> std::same_as<std::optional<uint32_t>>;
      { adapter.initial_state() } -> std::same_as<typename A::State>;
      { adapter.evaluate(state, payloads, node, node, node) } -> std::same_as<Result<Transition<typename A::State>>>;
      { adapter.for_each_range(node, position, position, detail::ProbeVisitor{}) } -> std::same_as<Status>;
      { adapter.out_degree(node) } -> std::same_as<Result<uint64_t>>;
      { adapter.materialize(entries, position, true) } -> std::same_as<Result<typename A::Path>>;
      { adapter.prefetch(nodes) } -> std::same_as<Status>;
    };

// What one evaluated edge comes to (the `step` operation).
enum class Verdict : uint8_t { Reject, Continue, Stop };

// A node's out-edge list in memory: position p leads along edge row
// `edges[p]` to node `targets[p]`.
struct OutEdges {
  const uint32_t* targets = nullptr;
  const uint32_t* edges = nullptr;
  uint64_t degree = 0;
};

template <class A>
concept HasOutEdges = requires(const A& adapter, uint32_t node) {
  { adapter.out_edges(node) } -> std::same_as<OutEdges>;
};

template <class A>
concept HasTouch = requires(const A& adapter, const typename A::PayloadContext& payloads, uint32_t node) {
  adapter.touch(payloads, node, node, node);
};

template <class A>
concept HasTouchOutEdges = requires(const A& adapter, uint32_t node) { adapter.touch_out_edges(node); };

// The adapter's `step`, or its `evaluate` with the state moved into `next`.
template <SearchAdapter A>
[[gnu::always_inline]] inline Result<Verdict> step_into(const A& adapter, const typename A::State& state,
                                                        const typename A::PayloadContext& payloads, uint32_t from,
                                                        uint32_t target, uint32_t edge, typename A::State& next) {
  if constexpr (requires { { adapter.step(state, payloads, from, target, edge, next) } -> std::same_as<Result<Verdict>>; }) {
    return adapter.step(state, payloads, from, target, edge, next);
  } else {
    KV_ASSIGN_OR_RETURN(Transition<typename A::State> transition, adapter.evaluate(state, payloads, from, target, edge));
    if (transition.is_reject()) return Verdict::Reject;
    next = std::move(transition).state();
    return transition.is_stop() ? Verdict::Stop : Verdict::Continue;
  }
}

// Counts the nodes of the active depth-first path (implemented by Visits).
template <class V>
concept ActiveVisits = requires(V& visits, const V& read, uint32_t node) {
  { read.count(node) } -> std::convertible_to<uint64_t>;
  visits.increment(node);
  visits.decrement(node);
};

// Evaluates edge `edge` to `target` for the path ending at entry `parent`:
// 1. visit cap: when both filter bits of the target are set, walk the chain
//    from `parent` to its root counting entries on `target`; at
//    max_visits_per_node the edge is skipped (skipped_revisits) unevaluated;
// 2. evaluated_edges + 1 and the adapter's evaluate on the parent's state;
// 3. Reject -> rejected_edges + 1, none; Continue/Stop -> the EdgeEval.
// Kernel errors are returned unchanged. The arena is not touched.
// Whether `target` is on the chain from entry `parent` to its root at least
// `cap` times (the chain is walked only when the parent's filter may hold it).
template <class S>
bool revisit_capped(const PathArena<S>& entries, uint64_t parent, uint32_t target, uint64_t cap) {
  KV_CHECK(parent < entries.size(), "parent index out of range");
  if (!entries[parent].path_filter.may_contain(target)) return false;
  uint64_t seen = 0;
  std::optional<uint64_t> at = parent;
  while (at.has_value()) {
    KV_CHECK(*at < entries.size(), "parent index out of range");
    const PathEntry<S>& entry = entries[*at];
    if (entry.node == target && ++seen >= cap) return true;
    at = entry.parent;
  }
  return false;
}

template <SearchAdapter A>
Result<std::optional<EdgeEval<typename A::State>>> eval_arena_edge(
    const A& adapter, const PathArena<typename A::State>& entries, uint64_t parent, uint32_t edge, uint32_t target,
    const RunConfig& config, SearchStats& stats, const typename A::PayloadContext& payloads) {
  using S = typename A::State;
  KV_CHECK(parent < entries.size(), "parent index out of range");
  const PathEntry<S>& from = entries[parent];
  if (revisit_capped(entries, parent, target, config.max_visits_per_node)) {
    ++stats.skipped_revisits;
    return std::optional<EdgeEval<S>>();
  }
  ++stats.evaluated_edges;
  KV_ASSIGN_OR_RETURN(Transition<S> transition, adapter.evaluate(from.state, payloads, from.node, target, edge));
  if (transition.is_reject()) {
    ++stats.rejected_edges;
    return std::optional<EdgeEval<S>>();
  }
  const bool stop = transition.is_stop();
  return std::optional<EdgeEval<S>>(EdgeEval<S>{std::move(transition).state(), edge, target, stop});
}

}  // namespace korvane::traversal::engine
