// `EagerGraphStore<N, E>`: the graph store over payload records decoded in
// advance, one per node row and one per edge row. The records are borrowed
// (a run) or shared (a stream, from the typed payload cache); the graph
// likewise (`GraphOwner`). Prefetching does nothing.
//
// Beyond the store interface, searches that know this type read a node's
// out-edges in place from the CSR arrays (`adjacency_in_place`, `degree`,
// never building the node's list) and give cache hints for the records and
// adjacency an edge's evaluation and descent will read (`touch_records`,
// `touch_adjacency`). These calls are not virtual.
//
// Thread safety: see GraphStore. Records and adjacency lists stay valid as
// long as the store.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "korvane/graph/message.hpp"
#include "korvane/graph/typed/graph_store.hpp"
#include "korvane/graph/typed/store_topology.hpp"

namespace korvane::traversal::native {

template <class N, class E>
class EagerGraphStore final : public GraphStore<N, E> {
 public:
  using NodeRecords = SharedOrBorrowed<std::vector<N>>;
  using EdgeRecords = SharedOrBorrowed<std::vector<E>>;

  // Fails with "native node payload length {} does not match graph node
  // count {}" and then "native edge payload length {} does not match graph
  // edge count {}" (records, then the graph's count).
  static Result<EagerGraphStore> create(GraphOwner graph, NodeRecords nodes, EdgeRecords edges) {
    if (nodes->size() != graph->repo.node_count()) {
      return length_mismatch("node", nodes->size(), graph->repo.node_count());
    }
    if (edges->size() != graph->repo.edge_count()) {
      return length_mismatch("edge", edges->size(), graph->repo.edge_count());
    }
    return EagerGraphStore(std::move(graph), std::move(nodes), std::move(edges));
  }

  Result<std::optional<uint32_t>> resolve_node(GraphId id) const override { return topology_.resolve_node(id); }
  Result<std::optional<GraphId>> external_node(uint32_t node) const override { return topology_.external_node(node); }
  Result<std::optional<GraphId>> external_edge(uint32_t edge) const override { return topology_.external_edge(edge); }
  std::optional<uint64_t> dense_node_count() const override { return topology_.node_count(); }
  Result<std::span<const OutgoingEdge>> outgoing(uint32_t node) const override { return topology_.outgoing(node); }
  Status prefetch_outgoing(std::span<const uint32_t>) const override { return ok_status(); }

  Result<std::reference_wrapper<const N>> node(uint32_t node) const override {
    if (node >= nodes_->size()) return row_out_of_range("node", node);
    return std::cref((*nodes_)[node]);
  }
  Result<std::reference_wrapper<const E>> edge(uint32_t edge) const override {
    if (edge >= edges_->size()) return row_out_of_range("edge", edge);
    return std::cref((*edges_)[edge]);
  }

  // ---- For searches over this store type (not part of the store interface).

  // The node's out-edges in place; the row must be below the node count.
  AdjacencyArrays adjacency_in_place(uint32_t node) const { return topology_.adjacency_in_place(node); }
  // The length of `outgoing(node)` without building the list; the same error
  // for a row beyond the last.
  Result<uint64_t> degree(uint32_t node) const {
    if (node >= topology_.node_count()) return row_out_of_range("node", node);
    return topology_.adjacency_in_place(node).degree;
  }
  // Cache hints (they read nothing): the records of the target node and of
  // the edge, unless a record type is empty, and the target's CSR offsets
  // (read when the target is expanded or its out-edges touched).
  [[gnu::always_inline]] void touch_records(uint32_t target, uint32_t edge) const {
    if constexpr (!std::is_empty_v<E>) __builtin_prefetch(edges_->data() + edge);
    if constexpr (!std::is_empty_v<N>) __builtin_prefetch(nodes_->data() + target);
    __builtin_prefetch(topology_.graph().repo.offsets().data() + target);
  }
  // The start of the node's out-edge arrays.
  [[gnu::always_inline]] void touch_adjacency(uint32_t node) const {
    const korvane::graph::Repo& repo = topology_.graph().repo;
    const uint32_t first = repo.offsets()[node];
    __builtin_prefetch(repo.targets().data() + first);
    __builtin_prefetch(repo.edge_ids().data() + first);
  }

 private:
  EagerGraphStore(GraphOwner graph, NodeRecords nodes, EdgeRecords edges)
      : topology_(std::move(graph)), nodes_(std::move(nodes)), edges_(std::move(edges)) {}

  static Error length_mismatch(const char* kind, size_t records, uint64_t count) {
    return Error(korvane::graph::message("native ", kind, " payload length ", std::to_string(records),
                                         " does not match graph ", kind, " count ", std::to_string(count)));
  }

  StoreTopology topology_;
  NodeRecords nodes_;
  EdgeRecords edges_;
};

}  // namespace korvane::traversal::native
