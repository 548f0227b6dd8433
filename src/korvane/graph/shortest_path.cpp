// Unweighted shortest path: a breadth-first search from the source that
// records each node's parent when it is first reached and stops as soon as
// the target is reached, so the target's parent (and every parent up the
// chain) is the first node, in breadth-first order, that reached it.
#include "korvane/graph/graph.hpp"

namespace korvane::graph::graph {

bool Graph::search_parents(uint32_t source, uint32_t target, std::vector<uint32_t>& parents) const {
  const size_t node_count = repo.node_count();
  KV_CHECK(source < node_count && target < node_count, "path ends must be nodes of the graph");
  const uint32_t* offsets = repo.offsets().data();
  const uint32_t* targets = repo.targets().data();
  std::vector<uint8_t> marks(node_count, 0);
  parents.assign(node_count, kNoParent);
  std::vector<uint32_t> queue;
  queue.reserve(1);
  marks[source] = 1;
  queue.push_back(source);
  for (size_t head = 0; head < queue.size(); ++head) {
    const uint32_t node = queue[head];
    for (uint32_t slot = offsets[node], end = offsets[node + 1]; slot < end; ++slot) {
      const uint32_t next = targets[slot];
      if (marks[next]) continue;
      marks[next] = 1;
      parents[next] = node;
      if (next == target) return true;
      queue.push_back(next);
    }
  }
  return false;
}

Result<std::optional<std::vector<GraphId>>> Graph::shortest_path(const OwnedGraphId& source,
                                                                 const OwnedGraphId& target) const {
  using Path = std::optional<std::vector<GraphId>>;
  KV_ASSIGN_OR_RETURN(const uint32_t from, resolve(source));
  KV_ASSIGN_OR_RETURN(const uint32_t to, resolve(target));
  if (from == to) {
    return Path(std::vector<GraphId>{external(from)});
  }
  std::vector<uint32_t> parents;
  if (!search_parents(from, to, parents)) {
    return Path();
  }
  return Path(materialize_path(from, to, parents));
}

ShortestPathOutcome Graph::shortest_path_u64(uint64_t source, uint64_t target) const {
  const auto from = resolve_u64(source);
  if (!from) return ShortestPathNotFound{};
  const auto to = resolve_u64(target);
  if (!to) return ShortestPathNotFound{};
  if (*from == *to) {
    auto path = materialize_nodes_u64({*from});
    if (!path.ok()) return std::move(path).error();
    return ShortestPathFound{std::move(*path)};
  }
  std::vector<uint32_t> parents;
  if (!search_parents(*from, *to, parents)) {
    return ShortestPathNone{};
  }
  auto path = materialize_path_u64(*from, *to, parents);
  if (!path.ok()) return std::move(path).error();
  return ShortestPathFound{std::move(*path)};
}

}  // namespace korvane::graph::graph
