// Breadth-first and depth-first walks from one node, with an optional depth
// limit, in the generic (external IDs) and u64 forms.
//
// Breadth-first marks a node when it is queued, so each node is queued once
// and the unlimited walk's queue is its result. Depth-first marks a node when
// it is popped and pushes the targets of a node from its last slot to its
// first, so the first slot's target is popped next: the preorder of a
// recursive walk. A node may be pushed several times; only its first pop
// counts (with that entry's depth). Marks are one byte per node.
#include <utility>

#include "korvane/graph/graph.hpp"

namespace korvane::graph::graph {

namespace {
constexpr size_t kInitialQueue = 1024;
}  // namespace

std::vector<uint32_t> Graph::walk_breadth_first(uint32_t start, std::optional<uint64_t> max_depth) const {
  const size_t node_count = repo.node_count();
  KV_CHECK(start < node_count, "walk start must be a node of the graph");
  const uint32_t* offsets = repo.offsets().data();
  const uint32_t* targets = repo.targets().data();
  std::vector<uint8_t> marks(node_count, 0);

  if (!max_depth) {
    std::vector<uint32_t> queue;
    queue.reserve(std::min(node_count, kInitialQueue));
    queue.push_back(start);
    marks[start] = 1;
    for (size_t head = 0; head < queue.size(); ++head) {
      const uint32_t node = queue[head];
      for (uint32_t slot = offsets[node], end = offsets[node + 1]; slot < end; ++slot) {
        const uint32_t target = targets[slot];
        if (!marks[target]) {
          marks[target] = 1;
          queue.push_back(target);
        }
      }
    }
    return queue;
  }

  const uint64_t limit = *max_depth;
  std::vector<std::pair<uint32_t, uint64_t>> queue;
  queue.reserve(1);
  std::vector<uint32_t> result;
  queue.emplace_back(start, 0);
  marks[start] = 1;
  for (size_t head = 0; head < queue.size(); ++head) {
    const auto [node, depth] = queue[head];
    result.push_back(node);
    if (depth >= limit) continue;
    for (uint32_t slot = offsets[node], end = offsets[node + 1]; slot < end; ++slot) {
      const uint32_t target = targets[slot];
      if (!marks[target]) {
        marks[target] = 1;
        queue.emplace_back(target, depth + 1);
      }
    }
  }
  return result;
}

std::vector<uint32_t> Graph::walk_depth_first(uint32_t start, std::optional<uint64_t> max_depth) const {
  const size_t node_count = repo.node_count();
  KV_CHECK(start < node_count, "walk start must be a node of the graph");
  const uint32_t* offsets = repo.offsets().data();
  const uint32_t* targets = repo.targets().data();
  std::vector<uint8_t> marks(node_count, 0);
  std::vector<uint32_t> result;

  if (!max_depth) {
    // Without a limit the depth of an entry plays no part: keep nodes only.
    std::vector<uint32_t> stack{start};
    while (!stack.empty()) {
      const uint32_t node = stack.back();
      stack.pop_back();
      if (marks[node]) continue;
      marks[node] = 1;
      result.push_back(node);
      for (uint32_t slot = offsets[node + 1]; slot > offsets[node]; --slot) {
        const uint32_t target = targets[slot - 1];
        if (!marks[target]) stack.push_back(target);
      }
    }
    return result;
  }

  const uint64_t limit = *max_depth;
  std::vector<std::pair<uint32_t, uint64_t>> stack{{start, 0}};
  while (!stack.empty()) {
    const auto [node, depth] = stack.back();
    stack.pop_back();
    if (marks[node]) continue;
    marks[node] = 1;
    result.push_back(node);
    if (depth >= limit) continue;
    for (uint32_t slot = offsets[node + 1]; slot > offsets[node]; --slot) {
      const uint32_t target = targets[slot - 1];
      if (!marks[target]) stack.emplace_back(target, depth + 1);
    }
  }
  return result;
}

Result<std::vector<GraphId>> Graph::bfs(const OwnedGraphId& start, std::optional<uint64_t> max_depth) const {
  KV_ASSIGN_OR_RETURN(const uint32_t node, resolve(start));
  return to_external(walk_breadth_first(node, max_depth));
}

Result<std::vector<GraphId>> Graph::dfs(const OwnedGraphId& start, std::optional<uint64_t> max_depth) const {
  KV_ASSIGN_OR_RETURN(const uint32_t node, resolve(start));
  return to_external(walk_depth_first(node, max_depth));
}

Result<std::optional<std::vector<uint64_t>>> Graph::bfs_u64(uint64_t start, std::optional<uint64_t> max_depth) const {
  const auto node = resolve_u64(start);
  if (!node) return std::optional<std::vector<uint64_t>>();
  KV_ASSIGN_OR_RETURN(auto ids, materialize_nodes_u64(walk_breadth_first(*node, max_depth)));
  return std::optional<std::vector<uint64_t>>(std::move(ids));
}

Result<std::optional<std::vector<uint64_t>>> Graph::dfs_u64(uint64_t start, std::optional<uint64_t> max_depth) const {
  const auto node = resolve_u64(start);
  if (!node) return std::optional<std::vector<uint64_t>>();
  KV_ASSIGN_OR_RETURN(auto ids, materialize_nodes_u64(walk_depth_first(*node, max_depth)));
  return std::optional<std::vector<uint64_t>>(std::move(ids));
}

Result<std::optional<std::vector<uint64_t>>> Graph::reachable_nodes_u64(uint64_t start) const {
  return bfs_u64(start, std::nullopt);
}

}  // namespace korvane::graph::graph
