// `GraphSearchAdapter`: the engine's `SearchAdapter` over the in-memory
// graph, and `search_paths_with`, the search entry for a native kernel.
//
// The adapter serves out-edges from the graph's CSR adjacency (node n's
// out-edge list is slots offsets[n] .. offsets[n+1]; position p is slot
// offsets[n] + p, with its target and edge), out-degrees, start resolution by
// external ID, the kernel's initial state, one kernel call per edge (an
// `EdgeCtx` over the worker's `PayloadCache`), and the materialisation of an
// emitted path into external node and edge IDs with states mapped by
// `map_state` (a fallible function from the kernel's state to `Out`). Paths
// are `GraphPath<Out>` (IDs borrowed from the graph) unless another path
// type with the same fields is given (`PathT`, e.g. one of owned IDs, made
// from the borrowed ones), with its search output `OutputT`.
// Prefetching does nothing: the graph is in memory.
//
// The adapter borrows graph and kernel and owns only `map_state`. It is
// shared read-only by parallel searches: graph, kernel and map_state must be
// safe to use from several threads at once. Paths borrow the graph's IDs.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>
#include <type_traits>
#include <utility>
#include <vector>

#include "korvane/error.hpp"
#include "korvane/graph/graph.hpp"
#include "korvane/traversal/engine/drivers.hpp"
#include "korvane/traversal/engine/path_arena.hpp"
#include "korvane/traversal/engine/search_adapter.hpp"
#include "korvane/traversal/kernel.hpp"
#include "korvane/traversal/path_chain.hpp"
#include "korvane/traversal/run_options.hpp"
#include "korvane/traversal/search_result.hpp"

namespace korvane::traversal::algo {

// The state mapping of native searches: a copy of the kernel's state.
struct CopyState {
  template <class S>
  Result<S> operator()(const S& state) const {
    return state;
  }
};

template <kernel::Kernel K, class MapState, class Out, class PathT = GraphPath<Out>,
          class OutputT = SearchResult<Out>>
class GraphSearchAdapter {
 public:
  using State = typename K::State;
  using PayloadContext = kernel::PayloadCache;
  using Path = PathT;
  using SearchOutput = OutputT;
  // The ID type of the paths: borrowed `GraphId`, or one made from it (an
  // owned ID).
  using PathId = typename decltype(Path::nodes)::value_type;

  GraphSearchAdapter(const graph::Graph& graph, const K& kernel, MapState map_state)
      : graph_(graph), kernel_(kernel), map_state_(std::move(map_state)) {}

  const graph::Graph& graph() const { return graph_; }
  const K& kernel() const { return kernel_; }

  uint64_t node_count() const { return graph_.repo.node_count(); }

  std::optional<uint32_t> resolve_start(const graph::repo::OwnedGraphId& id) const {
    return graph_.repo.internal_node(id.borrow());
  }

  State initial_state() const { return kernel::initial_state_of(kernel_); }

  Result<kernel::Transition<State>> evaluate(const State& state, const PayloadContext& payloads, uint32_t from,
                                             uint32_t target, uint32_t edge) const {
    return kernel_.transition(kernel::EdgeCtx<State>{graph_, state, payloads, from, target, edge});
  }

  template <class Visit>
  Status for_each_range(uint32_t node, uint64_t start, uint64_t end, Visit&& visit) const {
    const std::vector<uint32_t>& offsets = graph_.repo.offsets();
    KV_CHECK(static_cast<uint64_t>(node) + 1 < offsets.size(), "node index out of range");
    const uint64_t first = offsets[node];
    KV_CHECK(start <= end && end <= offsets[node + 1] - first, "edge range out of bounds");
    const uint32_t* targets = graph_.repo.targets().data();
    const uint32_t* edges = graph_.repo.edge_ids().data();
    for (uint64_t slot = first + start; slot < first + end; ++slot) {
      Result<engine::Flow> flow = visit(edges[slot], targets[slot]);
      if (!flow.ok()) return std::move(flow).error();
      if (*flow == engine::Flow::Stop) break;
    }
    return ok_status();
  }

  // The fast operations of the depth-first walk (see search_adapter.hpp).
  [[gnu::always_inline]] engine::OutEdges out_edges(uint32_t node) const {
    const std::vector<uint32_t>& offsets = graph_.repo.offsets();
    KV_CHECK(static_cast<uint64_t>(node) + 1 < offsets.size(), "node index out of range");
    const uint64_t first = offsets[node];
    return engine::OutEdges{graph_.repo.targets().data() + first, graph_.repo.edge_ids().data() + first,
                            offsets[node + 1] - first};
  }

  // The kernel's own `step`, when it has one, answers straight into `next`.
  Result<engine::Verdict> step(const State& state, const PayloadContext&, uint32_t from, uint32_t target,
                               uint32_t edge, State& next) const
    requires requires(const K& kernel, const graph::Graph& graph, const State& in, State& out) {
      kernel.step(graph, in, from, from, from, out);
    }
  {
    KV_ASSIGN_OR_RETURN(const auto verdict, kernel_.step(graph_, state, from, target, edge, next));
    using KernelVerdict = std::remove_cvref_t<decltype(verdict)>;
    if (verdict == KernelVerdict::Reject) return engine::Verdict::Reject;
    return verdict == KernelVerdict::Stop ? engine::Verdict::Stop : engine::Verdict::Continue;
  }

  // Touches the kernel's payload cells of the edge (when the kernel says
  // which they are) and the target's adjacency offsets. The touches are
  // always inlined: a call that only prefetches counts, for the optimiser,
  // as a call without effect, and is dropped.
  [[gnu::always_inline]] void touch(const PayloadContext&, uint32_t from, uint32_t target, uint32_t edge) const {
    if constexpr (requires { kernel_.touch(from, target, edge); }) kernel_.touch(from, target, edge);
    __builtin_prefetch(graph_.repo.offsets().data() + target);
  }

  // Touches the first targets and edge rows of the node's out-edge list.
  [[gnu::always_inline]] void touch_out_edges(uint32_t node) const {
    const uint32_t first = graph_.repo.offsets()[node];
    __builtin_prefetch(graph_.repo.targets().data() + first);
    __builtin_prefetch(graph_.repo.edge_ids().data() + first);
  }

  Result<uint64_t> out_degree(uint32_t node) const {
    const std::vector<uint32_t>& offsets = graph_.repo.offsets();
    KV_CHECK(static_cast<uint64_t>(node) + 1 < offsets.size(), "node index out of range");
    return uint64_t{offsets[node + 1]} - offsets[node];
  }

  Status prefetch(std::span<const uint32_t>) const { return ok_status(); }

  Result<Path> materialize(const engine::PathArena<State>& entries, uint64_t index, bool intermediate_states) const {
    const graph::Repo& repo = graph_.repo;
    return materialize_chain<Path>(
        entries, index, intermediate_states,
        [&](uint32_t node) -> Result<PathId> {
          std::optional<GraphId> id = repo.external_node(node);
          if (!id.has_value()) return Error("path references missing node");
          return PathId(*id);
        },
        [&](uint32_t edge) -> Result<PathId> {
          std::optional<GraphId> id = repo.external_edge(edge);
          if (!id.has_value()) return Error("path references missing edge");
          return PathId(*id);
        },
        map_state_);
  }

 private:
  const graph::Graph& graph_;
  const K& kernel_;
  MapState map_state_;
};

// The adapter with the output state type deduced from `map_state`.
template <kernel::Kernel K, class MapState>
auto make_graph_search_adapter(const graph::Graph& graph, const K& kernel, MapState map_state) {
  using Out = typename std::invoke_result_t<const MapState&, const typename K::State&>::value_type;
  return GraphSearchAdapter<K, MapState, Out>(graph, kernel, std::move(map_state));
}

// Runs a native kernel over `graph` with the `search` driver (serially or in
// parallel, as the options and the pool decide); the paths carry the
// kernel's own states.
template <kernel::Kernel K>
Result<SearchResult<typename K::State>> search_paths_with(const graph::Graph& graph, K kernel, RunOptions options) {
  const GraphSearchAdapter<K, CopyState, typename K::State> adapter(graph, kernel, CopyState{});
  return engine::search(adapter, std::move(options));
}

}  // namespace korvane::traversal::algo
