// `NativeSearchAdapter`: the engine's `SearchAdapter` of typed native
// searches, over a graph store and a typed kernel.
//
// - start nodes resolve through the store's ID lookup (which never fails);
// - every root starts with the kernel's initial state;
// - one edge is one `transition` call on a `TypedEdgeCtx` of the store, the
//   state and the three rows;
// - out-edges and out-degrees come from the store's adjacency lists (their
//   errors are returned);
// - announced nodes are handed to the store's `prefetch_outgoing`, so a
//   Parquet-backed store loads their out-edges' payload rows in one read;
// - emitted paths are built by `Materialize` (`materialize_owned`).
// There is no payload context (`NoPayload`).
//
// The adapter borrows the store and the kernel adapter; both must outlive it.
// Typed searches drive it on one thread with the serial cursor.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <utility>

#include "korvane/error.hpp"
#include "korvane/graph/ids.hpp"
#include "korvane/graph/typed/graph_store.hpp"
#include "korvane/traversal/engine/path_arena.hpp"
#include "korvane/traversal/engine/search_adapter.hpp"
#include "korvane/traversal/typed/materialize_owned.hpp"
#include "korvane/traversal/typed/owned_search_result.hpp"
#include "korvane/traversal/typed/typed_kernel.hpp"

namespace korvane::traversal::native {

template <class Store, class KernelAdapter, class Materialize = typed::MaterializeOwned>
class NativeSearchAdapter {
 public:
  using State = typename KernelAdapter::State;
  using PayloadContext = engine::NoPayload;
  using Path = typed::OwnedGraphPath;
  using SearchOutput = typed::OwnedSearchResult;
  using Ctx = typename KernelAdapter::Ctx;

  NativeSearchAdapter(const Store& store, const KernelAdapter& kernel) : store_(store), kernel_(kernel) {}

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

  Result<typed::Transition<State>> evaluate(const State& state, const PayloadContext&, uint32_t from,
                                            uint32_t target, uint32_t edge) const {
    return kernel_.transition(Ctx{store_, state, from, target, edge});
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
    KV_ASSIGN_OR_RETURN(const std::span<const OutgoingEdge> out, store_.outgoing(node));
    return uint64_t{out.size()};
  }

  Result<Path> materialize(const engine::PathArena<State>& entries, uint64_t index, bool intermediate_states) const {
    return Materialize{}(store_, entries, index, intermediate_states);
  }

  Status prefetch(std::span<const uint32_t> nodes) const { return store_.prefetch_outgoing(nodes); }

 private:
  const Store& store_;
  const KernelAdapter& kernel_;
};

}  // namespace korvane::traversal::native
