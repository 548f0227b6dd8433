// Adjacency lists of the graph stores, copied from the CSR once per node.
#include "korvane/graph/typed/store_topology.hpp"

#include <string>

#include "korvane/graph/message.hpp"

namespace korvane::traversal::native {

// `graph_` is declared before `outgoing_`, so it is already initialised when the node count is
// read through it; the moved-from parameter is not touched again.
StoreTopology::StoreTopology(GraphOwner graph)
    : graph_(std::move(graph)), outgoing_(new OnceCell<std::vector<OutgoingEdge>>[graph_->repo.node_count()]) {}

Result<std::span<const OutgoingEdge>> StoreTopology::outgoing(uint32_t node) const {
  if (node >= node_count()) return row_out_of_range("node", node);
  // The lambda runs only while this node's cell is empty; later calls return the stored list,
  // whose address stays fixed.
  const std::vector<OutgoingEdge>& edges = outgoing_[node].get_or_init([&] {
    const korvane::graph::Repo& repo = graph_->repo;
    const uint32_t begin = repo.offsets()[node];
    // With offsets 0, 2, 5, node 1 owns slots 2 to 4; equal neighbours give an empty list.
    const uint32_t end = repo.offsets()[node + 1];
    std::vector<OutgoingEdge> list;
    list.reserve(end - begin);
    for (uint32_t slot = begin; slot < end; ++slot) {
      list.push_back(OutgoingEdge{repo.edge_ids()[slot], repo.targets()[slot]});
    }
    return list;
  });
  return std::span<const OutgoingEdge>(edges);
}

Error row_out_of_range(const char* kind, uint64_t row) {
  return Error(korvane::graph::message(kind, " row ", std::to_string(row), " is out of range"));
}

}  // namespace korvane::traversal::native
