// `StoreTopology`: the part both graph stores share: the graph owner (a
// borrowed graph for a run, a shared handle for a stream), the ID lookups, the
// per-node adjacency lists built once on first use from the CSR arrays, and
// the same adjacency read in place from those arrays (`adjacency_in_place`).
//
// Thread safety: read-only after construction; an adjacency cell is filled
// by one caller while concurrent callers of the same node wait. Lists and
// in-place arrays stay valid as long as the object.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "korvane/error.hpp"
#include "korvane/graph/graph.hpp"
#include "korvane/graph/typed/graph_store.hpp"
#include "korvane/once_cell.hpp"
#include "korvane/shared_or_borrowed.hpp"

namespace korvane::traversal::native {

using GraphOwner = SharedOrBorrowed<korvane::graph::Graph>;

// A node's out-edges in the graph's CSR arrays: position p leads along edge
// row `edges[p]` to node `targets[p]`; the same entries, in the same order, as
// the node's `OutgoingEdge` list.
struct AdjacencyArrays {
  const uint32_t* targets = nullptr;
  const uint32_t* edges = nullptr;
  uint64_t degree = 0;
};

class StoreTopology {
 public:
  explicit StoreTopology(GraphOwner graph);

  const korvane::graph::Graph& graph() const { return *graph_; }
  uint64_t node_count() const { return graph_->repo.node_count(); }
  uint64_t edge_count() const { return graph_->repo.edge_count(); }

  std::optional<uint32_t> resolve_node(GraphId id) const { return graph_->repo.internal_node(id); }
  std::optional<GraphId> external_node(uint32_t node) const { return graph_->repo.external_node(node); }
  std::optional<GraphId> external_edge(uint32_t edge) const { return graph_->repo.external_edge(edge); }

  // "node row {} is out of range" for a row at or beyond the node count.
  Result<std::span<const OutgoingEdge>> outgoing(uint32_t node) const;

  // The node's out-edges read in place, without building its list; the row
  // must be below the node count (a programming error otherwise).
  AdjacencyArrays adjacency_in_place(uint32_t node) const {
    const korvane::graph::Repo& repo = graph_->repo;
    KV_CHECK(node < node_count(), "node row within the graph");
    const uint32_t first = repo.offsets()[node];
    return AdjacencyArrays{repo.targets().data() + first, repo.edge_ids().data() + first,
                           uint64_t{repo.offsets()[node + 1]} - first};
  }

 private:
  GraphOwner graph_;
  std::unique_ptr<OnceCell<std::vector<OutgoingEdge>>[]> outgoing_;  // one cell per node
};

// "{kind} row {row} is out of range".
Error row_out_of_range(const char* kind, uint64_t row);

}  // namespace korvane::traversal::native
