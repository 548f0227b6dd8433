// Weakly connected components: every edge taken as undirected. Nodes are
// scanned in ascending internal order; an unmarked node starts a component
// explored breadth-first over out-edges (slot order) and then in-edges
// (ascending source order). All components share one node-order array: each
// component's queue is a contiguous run of it.
#include "korvane/graph/graph.hpp"

namespace korvane::graph::graph {

void Graph::component_order(std::vector<uint32_t>& order, std::vector<size_t>& starts) const {
  const size_t node_count = repo.node_count();
  order.clear();
  starts.clear();
  if (node_count == 0) {
    starts.push_back(0);
    return;
  }
  const uint32_t* out_offsets = repo.offsets().data();
  const uint32_t* targets = repo.targets().data();
  const auto& incoming = repo.incoming();
  const uint32_t* in_offsets = incoming.offsets.data();
  const uint32_t* sources = incoming.sources.data();
  std::vector<uint8_t> marks(node_count, 0);
  // Every node is appended exactly once, so the order array is sized up front.
  order.resize(node_count);
  uint32_t* queue = order.data();
  size_t tail = 0;
  for (size_t seed = 0; seed < node_count; ++seed) {
    if (marks[seed]) continue;
    starts.push_back(tail);
    marks[seed] = 1;
    queue[tail++] = static_cast<uint32_t>(seed);
    for (size_t head = tail - 1; head < tail; ++head) {
      const uint32_t node = queue[head];
      for (uint32_t slot = out_offsets[node], end = out_offsets[node + 1]; slot < end; ++slot) {
        const uint32_t target = targets[slot];
        if (!marks[target]) {
          marks[target] = 1;
          queue[tail++] = target;
        }
      }
      for (uint32_t entry = in_offsets[node], end = in_offsets[node + 1]; entry < end; ++entry) {
        const uint32_t source = sources[entry];
        if (!marks[source]) {
          marks[source] = 1;
          queue[tail++] = source;
        }
      }
    }
  }
  starts.push_back(order.size());
}

std::vector<std::vector<GraphId>> Graph::weakly_connected_components() const {
  std::vector<uint32_t> order;
  std::vector<size_t> starts;
  component_order(order, starts);
  std::vector<std::vector<GraphId>> components(starts.size() - 1);
  for (size_t index = 0; index + 1 < starts.size(); ++index) {
    auto& component = components[index];
    component.reserve(starts[index + 1] - starts[index]);
    for (size_t position = starts[index]; position < starts[index + 1]; ++position) {
      component.push_back(external(order[position]));
    }
  }
  return components;
}

std::optional<std::vector<std::vector<uint64_t>>> Graph::weakly_connected_components_u64() const {
  const auto& identity = repo.identity();
  if (std::holds_alternative<repo::StrIdentity>(identity)) {
    if (repo.node_count() == 0) return std::vector<std::vector<uint64_t>>{};
    return std::nullopt;
  }
  std::vector<uint32_t> order;
  std::vector<size_t> starts;
  component_order(order, starts);
  const auto* u64 = std::get_if<repo::U64Identity>(&identity);
  std::vector<std::vector<uint64_t>> components(starts.size() - 1);
  for (size_t index = 0; index + 1 < starts.size(); ++index) {
    auto& component = components[index];
    component.reserve(starts[index + 1] - starts[index]);
    for (size_t position = starts[index]; position < starts[index + 1]; ++position) {
      const uint32_t node = order[position];
      component.push_back(u64 != nullptr ? u64->node_ids[node] : uint64_t{node});
    }
  }
  return components;
}

}  // namespace korvane::graph::graph
