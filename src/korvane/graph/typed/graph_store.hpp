// `GraphStore<N, E>`: how typed native kernels see a graph. It answers ID
// lookups, lists a node's out-edges and hands out decoded payload records,
// one node record type N and one edge record type E, by row. Rows are the
// graph's internal indices; record i belongs to row i.
//
// The interface is used through dynamic dispatch; its operations, in this
// order: resolve_node, external_node, external_edge, dense_node_count,
// outgoing, prefetch_outgoing, node, edge.
//
// Thread safety: implementations are used through shared read-only
// references and may be called from several threads at once. References and
// lists they hand out stay valid as long as the store; external IDs borrow the
// graph.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>

#include "korvane/error.hpp"
#include "korvane/graph/ids.hpp"

namespace korvane::traversal::native {

using korvane::graph::repo::GraphId;

// One out-edge of a node: the edge row and the target node row.
struct OutgoingEdge {
  uint32_t edge;
  uint32_t target;

  friend bool operator==(const OutgoingEdge&, const OutgoingEdge&) = default;
};

template <class N, class E>
class GraphStore {
 public:
  using NodeRecord = N;
  using EdgeRecord = E;

  virtual ~GraphStore() = default;

  // The node row of an external ID, or none when the graph has no such node.
  virtual Result<std::optional<uint32_t>> resolve_node(GraphId id) const = 0;
  // The external ID of a node (edge) row, or none beyond the last row.
  virtual Result<std::optional<GraphId>> external_node(uint32_t node) const = 0;
  virtual Result<std::optional<GraphId>> external_edge(uint32_t edge) const = 0;
  // The number of node rows.
  virtual std::optional<uint64_t> dense_node_count() const = 0;
  // The node's out-edges in adjacency (edge-row) order.
  virtual Result<std::span<const OutgoingEdge>> outgoing(uint32_t node) const = 0;
  // Announces nodes a search is about to expand, so their payloads can be
  // loaded together.
  virtual Status prefetch_outgoing(std::span<const uint32_t> nodes) const = 0;
  virtual Result<std::reference_wrapper<const N>> node(uint32_t node) const = 0;
  virtual Result<std::reference_wrapper<const E>> edge(uint32_t edge) const = 0;
};

}  // namespace korvane::traversal::native
