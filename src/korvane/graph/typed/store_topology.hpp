// `StoreTopology`: the part both graph stores share: the graph owner (a
// borrowed graph for a run, a shared handle for a stream), the ID lookups, and
// the per-node adjacency lists built once on first use from the CSR arrays.
//
// Thread safety: read-only after construction; an adjacency cell is filled
// by one caller while concurrent callers of the same node wait. Lists stay
// valid as long as the object.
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

 private:
  GraphOwner graph_;
  std::unique_ptr<OnceCell<std::vector<OutgoingEdge>>[]> outgoing_;  // one cell per node
};

// "{kind} row {row} is out of range".
Error row_out_of_range(const char* kind, uint64_t row);

}  // namespace korvane::traversal::native
