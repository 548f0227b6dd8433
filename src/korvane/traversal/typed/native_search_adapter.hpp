// `NativeSearchAdapter`: the engine's `SearchAdapter` of typed native
// searches, over a graph store and a typed kernel.
//
// - start nodes resolve through the store's ID lookup (which never fails);
// - every root starts with the kernel's initial state;
// - one edge is one `transition` call on a `TypedEdgeCtx` of the store (seen
//   through a `DirectStore`, so that inlined kernel calls bind directly), the
//   state and the three rows;
// - out-edges and out-degrees come from the store's adjacency lists (their
//   errors are returned);
// - announced nodes are handed to the store's `prefetch_outgoing`, so a
//   Parquet-backed store loads their out-edges' payload rows in one read;
// - emitted paths are built by `Materialize` (`materialize_owned`).
// There is no payload context (`NoPayload`).
//
// Over a store whose adjacency lives in the in-memory graph (`InPlaceStore`:
// the eager store) the adapter also offers the engine's fast walk: `out_edges`
// reads a node's out-edges in place from the CSR arrays (no list is built,
// the same edges in the same order), `out_degree` is answered from them, and
// `touch` / `touch_out_edges` give cache hints for the records and adjacency
// of the edges ahead. Other stores (the Parquet-backed one, whose lists load
// from files and can fail) are walked with `for_each_range` over `outgoing`.
//
// The adapter borrows the store and the kernel adapter; both must outlive it.
// Typed searches drive it on one thread with the serial cursor.
#pragma once

#include <concepts>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>

#include "korvane/error.hpp"
#include "korvane/graph/ids.hpp"
#include "korvane/graph/typed/graph_store.hpp"
#include "korvane/graph/typed/store_topology.hpp"
#include "korvane/traversal/engine/path_arena.hpp"
#include "korvane/traversal/engine/search_adapter.hpp"
#include "korvane/traversal/typed/direct_store.hpp"
#include "korvane/traversal/typed/materialize_owned.hpp"
#include "korvane/traversal/typed/owned_search_result.hpp"
#include "korvane/traversal/typed/typed_kernel.hpp"

namespace korvane::traversal::native {

// A store that lends its adjacency in place and gives cache hints for what
// an edge's evaluation reads (see EagerGraphStore).
template <class Store>
concept InPlaceStore = requires(const Store& store, uint32_t node) {
  { store.adjacency_in_place(node) } -> std::same_as<AdjacencyArrays>;
  { store.degree(node) } -> std::same_as<Result<uint64_t>>;
  store.touch_records(node, node);
  store.touch_adjacency(node);
};

template <class Store, class KernelAdapter, class Materialize = typed::MaterializeOwned>
class NativeSearchAdapter {
 public:
  using State = typename KernelAdapter::State;
  using PayloadContext = engine::NoPayload;
  using Path = typed::OwnedGraphPath;
  using SearchOutput = typed::OwnedSearchResult;
  using Ctx = typename KernelAdapter::Ctx;

  NativeSearchAdapter(const Store& store, const KernelAdapter& kernel)
      : store_(store), direct_(store), kernel_(kernel) {}

  uint64_t node_count() const {
    const std::optional<uint64_t> count = store_.dense_node_count();
    KV_CHECK(count.has_value(), "typed search stores know their node count");
    return *count;
  }

  std::optional<uint32_t> resolve_start(const graph::repo::OwnedGraphId& id) const {
    Result<std::optional<uint32_t>> node = store_.resolve_node(id.borrow());
    KV_CHECK(node.ok(), "graph stores resolve node IDs without failing");
    return *node;
  }

  State initial_state() const { return kernel_.initial_state(); }

  [[gnu::always_inline]] Result<typed::Transition<State>> evaluate(const State& state, const PayloadContext&,
                                                                   uint32_t from, uint32_t target,
                                                                   uint32_t edge) const {
    return kernel_.transition(Ctx{direct_, state, from, target, edge});
  }

  template <class Visit>
  Status for_each_range(uint32_t node, uint64_t start, uint64_t end, Visit&& visit) const {
    KV_ASSIGN_OR_RETURN(const std::span<const OutgoingEdge> out, store_.outgoing(node));
    KV_CHECK(start <= end && end <= out.size(), "edge range out of bounds");
    for (uint64_t position = start; position < end; ++position) {
      Result<engine::Flow> flow = visit(out[position].edge, out[position].target);
      if (!flow.ok()) return std::move(flow).error();
      if (*flow == engine::Flow::Stop) break;
    }
    return ok_status();
  }

  Result<uint64_t> out_degree(uint32_t node) const {
    if constexpr (InPlaceStore<Store>) {
      return store_.degree(node);
    } else {
      KV_ASSIGN_OR_RETURN(const std::span<const OutgoingEdge> out, store_.outgoing(node));
      return uint64_t{out.size()};
    }
  }

  // The fast walk's operations (see search_adapter.hpp), over in-place stores.
  // The prefetch of such a store does nothing and its degrees never fail for
  // the rows a search reaches.
  engine::OutEdges out_edges(uint32_t node) const
    requires InPlaceStore<Store>
  {
    const AdjacencyArrays list = store_.adjacency_in_place(node);
    return engine::OutEdges{list.targets, list.edges, list.degree};
  }
  // Always inlined: a call that only prefetches is dropped by the optimiser.
  [[gnu::always_inline]] void touch(const PayloadContext&, uint32_t, uint32_t target, uint32_t edge) const
    requires InPlaceStore<Store>
  {
    store_.touch_records(target, edge);
  }
  [[gnu::always_inline]] void touch_out_edges(uint32_t node) const
    requires InPlaceStore<Store>
  {
    store_.touch_adjacency(node);
  }

  Result<Path> materialize(const engine::PathArena<State>& entries, uint64_t index, bool intermediate_states) const {
    return Materialize{}(store_, entries, index, intermediate_states);
  }

  Status prefetch(std::span<const uint32_t> nodes) const { return store_.prefetch_outgoing(nodes); }

 private:
  const Store& store_;
  typed::DirectStore<Store> direct_;
  const KernelAdapter& kernel_;
};

}  // namespace korvane::traversal::native
