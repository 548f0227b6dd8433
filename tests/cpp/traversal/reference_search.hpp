// Straightforward reference searches for the oracle tests: recursive
// depth-first and queue-of-whole-paths breadth-first enumeration with the
// same kernel protocol, visit cap, depth and path limits, and counters.
#pragma once

#include <algorithm>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <vector>

#include "engine_fixture.hpp"
#include "korvane/traversal/search_stats.hpp"

namespace korvane::traversal::testing {

struct RefPath {
  std::vector<uint64_t> nodes;
  std::vector<uint64_t> edges;
  uint64_t state = 0;
  friend bool operator==(const RefPath&, const RefPath&) = default;
  friend bool operator<(const RefPath& a, const RefPath& b) {
    return std::tie(a.nodes, a.edges, a.state) < std::tie(b.nodes, b.edges, b.state);
  }
};

struct RefSearch {
  std::vector<RefPath> paths;
  SearchStats stats;
};

struct RefLimits {
  std::optional<uint64_t> max_depth;
  std::optional<uint64_t> max_paths;
  uint64_t max_visits = 1;
};

inline RefPath ref_path(const GraphPath<uint64_t>& path) {
  RefPath out;
  for (const GraphId& id : path.nodes) out.nodes.push_back(id.as_u64());
  for (const GraphId& id : path.edges) out.edges.push_back(id.as_u64());
  out.state = path.state;
  return out;
}

inline std::vector<RefPath> ref_paths(const std::vector<GraphPath<uint64_t>>& paths) {
  std::vector<RefPath> out;
  for (const auto& path : paths) out.push_back(ref_path(path));
  return out;
}

using RefKernel = std::function<Result<Transition<uint64_t>>(uint64_t, uint32_t, uint32_t, uint32_t)>;

inline RefSearch reference_dfs(const TestGraph& graph, const RefKernel& kernel, const std::vector<uint32_t>& starts,
                               const RefLimits& limits, uint64_t initial = 0) {
  RefSearch out;
  const uint64_t depth_limit = limits.max_depth.value_or(UINT64_MAX);
  auto limit_reached = [&] { return limits.max_paths.has_value() && out.stats.stopped_paths >= *limits.max_paths; };
  RefPath current;
  std::function<bool(uint64_t)> walk = [&](uint64_t state) -> bool {  // false = stop everything
    const uint32_t node = static_cast<uint32_t>(current.nodes.back());
    if (current.edges.size() >= depth_limit) return true;
    for (uint32_t slot = graph.offsets[node]; slot < graph.offsets[node + 1]; ++slot) {
      const uint32_t target = graph.targets[slot];
      const uint32_t edge = graph.edges[slot];
      if (static_cast<uint64_t>(std::count(current.nodes.begin(), current.nodes.end(), target)) >= limits.max_visits) {
        ++out.stats.skipped_revisits;
        continue;
      }
      ++out.stats.evaluated_edges;
      auto transition = kernel(state, node, target, edge);
      if (transition->is_reject()) {
        ++out.stats.rejected_edges;
        continue;
      }
      ++out.stats.accepted_edges;
      ++out.stats.path_entries;
      current.nodes.push_back(target);
      current.edges.push_back(edge);
      out.stats.max_depth = std::max<uint64_t>(out.stats.max_depth, current.edges.size());
      const uint64_t next = transition->state();
      if (transition->is_stop()) {
        RefPath path = current;
        path.state = next;
        out.paths.push_back(path);
        ++out.stats.stopped_paths;
      } else if (!walk(next)) {
        return false;
      }
      current.nodes.pop_back();
      current.edges.pop_back();
      if (limit_reached()) return false;
    }
    return true;
  };
  if (limits.max_paths == std::optional<uint64_t>(0)) return out;
  for (uint32_t start : starts) {
    ++out.stats.start_nodes;
    ++out.stats.path_entries;
    current = RefPath{{start}, {}, 0};
    if (!walk(initial)) break;
  }
  return out;
}

inline RefSearch reference_bfs(const TestGraph& graph, const RefKernel& kernel, const std::vector<uint32_t>& starts,
                               const RefLimits& limits, uint64_t initial = 0) {
  RefSearch out;
  if (limits.max_paths == std::optional<uint64_t>(0) || starts.empty()) return out;
  const uint64_t depth_limit = limits.max_depth.value_or(UINT64_MAX);
  std::deque<RefPath> queue;
  for (uint32_t start : starts) queue.push_back(RefPath{{start}, {}, initial});
  out.stats.start_nodes = starts.size();
  out.stats.path_entries = starts.size();
  while (!queue.empty()) {
    const RefPath current = queue.front();
    queue.pop_front();
    if (current.edges.size() >= depth_limit) continue;
    const uint32_t node = static_cast<uint32_t>(current.nodes.back());
    for (uint32_t slot = graph.offsets[node]; slot < graph.offsets[node + 1]; ++slot) {
      const uint32_t target = graph.targets[slot];
      const uint32_t edge = graph.edges[slot];
      if (static_cast<uint64_t>(std::count(current.nodes.begin(), current.nodes.end(), target)) >= limits.max_visits) {
        ++out.stats.skipped_revisits;
        continue;
      }
      ++out.stats.evaluated_edges;
      auto transition = kernel(current.state, node, target, edge);
      if (transition->is_reject()) {
        ++out.stats.rejected_edges;
        continue;
      }
      ++out.stats.accepted_edges;
      ++out.stats.path_entries;
      RefPath child = current;
      child.nodes.push_back(target);
      child.edges.push_back(edge);
      child.state = transition->state();
      out.stats.max_depth = std::max<uint64_t>(out.stats.max_depth, child.edges.size());
      if (transition->is_stop()) {
        out.paths.push_back(child);
        ++out.stats.stopped_paths;
        if (limits.max_paths.has_value() && out.stats.stopped_paths >= *limits.max_paths) return out;
      } else {
        queue.push_back(child);
      }
    }
  }
  return out;
}

// A deterministic pseudo-random kernel: the outcome depends only on (state,
// edge), so any evaluation order gives the same answers.
inline auto hashed_kernel(uint64_t seed) {
  return [seed](uint64_t state, uint32_t, uint32_t, uint32_t edge) -> Result<Transition<uint64_t>> {
    uint64_t h = (state * 0x9E3779B97F4A7C15ull) ^ (uint64_t{edge} * 0xC2B2AE3D27D4EB4Full) ^ seed;
    h ^= h >> 29;
    h *= 0xBF58476D1CE4E5B9ull;
    h ^= h >> 32;
    const uint64_t next = (state * 31 + edge + 1) % 1000003;
    switch (h % 5) {
      case 0:
        return Transition<uint64_t>::reject();
      case 1:
        return Transition<uint64_t>::stop(next);
      default:
        return Transition<uint64_t>::next(next);
    }
  };
}

// A random graph with `nodes` nodes and `edges` edges (self-loops and
// parallel edges included), from a fixed seed.
inline TestGraph random_graph(uint32_t nodes, uint32_t edges, uint64_t seed) {
  std::vector<std::pair<uint32_t, uint32_t>> pairs;
  uint64_t x = seed * 2654435761u + 1;
  auto next = [&] {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    return x;
  };
  for (uint32_t e = 0; e < edges; ++e) {
    const uint32_t from = static_cast<uint32_t>(next() % nodes);
    const uint32_t to = static_cast<uint32_t>(next() % nodes);
    pairs.emplace_back(from, to);
  }
  return TestGraph(nodes, pairs);
}

}  // namespace korvane::traversal::testing
