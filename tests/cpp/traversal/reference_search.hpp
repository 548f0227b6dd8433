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

inline bool path_limit_reached(const RefLimits& limits, const SearchStats& stats) {
  return limits.max_paths.has_value() && stats.stopped_paths >= *limits.max_paths;
}

// Evaluates the out-edges of the last node of `path` in order, as both
// references do (none at the depth limit): an edge into a node that `path`
// holds `max_visits` times is a skipped revisit; otherwise the kernel
// evaluates it from `state`, a rejection is counted, and an accepted edge is
// counted (with the depth of its child) and handed to
// `on_accepted(target, edge, transition)`. Returns false, at once, when
// `on_accepted` does (the search stops).
template <class OnAccepted>
bool expand_path(const TestGraph& graph, const RefKernel& kernel, const RefLimits& limits, const RefPath& path,
                 uint64_t state, SearchStats& stats, const OnAccepted& on_accepted) {
  if (path.edges.size() >= limits.max_depth.value_or(UINT64_MAX)) return true;
  const uint32_t node = static_cast<uint32_t>(path.nodes.back());
  for (uint32_t slot = graph.offsets[node]; slot < graph.offsets[node + 1]; ++slot) {
    const uint32_t target = graph.targets[slot];
    const uint32_t edge = graph.edges[slot];
    if (static_cast<uint64_t>(std::count(path.nodes.begin(), path.nodes.end(), target)) >= limits.max_visits) {
      ++stats.skipped_revisits;
      continue;
    }
    ++stats.evaluated_edges;
    auto transition = kernel(state, node, target, edge);
    if (transition->is_reject()) {
      ++stats.rejected_edges;
      continue;
    }
    ++stats.accepted_edges;
    ++stats.path_entries;
    stats.max_depth = std::max<uint64_t>(stats.max_depth, path.edges.size() + 1);
    if (!on_accepted(target, edge, *transition)) return false;
  }
  return true;
}

inline RefSearch reference_dfs(const TestGraph& graph, const RefKernel& kernel, const std::vector<uint32_t>& starts,
                               const RefLimits& limits, uint64_t initial = 0) {
  RefSearch out;
  RefPath current;
  std::function<bool(uint64_t)> walk;  // false = stop everything
  const auto descend = [&](uint32_t target, uint32_t edge, const Transition<uint64_t>& transition) {
    current.nodes.push_back(target);
    current.edges.push_back(edge);
    const uint64_t next = transition.state();
    if (transition.is_stop()) {
      RefPath path = current;
      path.state = next;
      out.paths.push_back(path);
      ++out.stats.stopped_paths;
    } else if (!walk(next)) {
      return false;
    }
    current.nodes.pop_back();
    current.edges.pop_back();
    return !path_limit_reached(limits, out.stats);
  };
  walk = [&](uint64_t state) { return expand_path(graph, kernel, limits, current, state, out.stats, descend); };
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
  std::deque<RefPath> queue;
  for (uint32_t start : starts) queue.push_back(RefPath{{start}, {}, initial});
  out.stats.start_nodes = starts.size();
  out.stats.path_entries = starts.size();
  while (!queue.empty()) {
    const RefPath current = queue.front();
    queue.pop_front();
    const auto enqueue = [&](uint32_t target, uint32_t edge, const Transition<uint64_t>& transition) {
      RefPath child = current;
      child.nodes.push_back(target);
      child.edges.push_back(edge);
      child.state = transition.state();
      if (!transition.is_stop()) {
        queue.push_back(std::move(child));
        return true;
      }
      out.paths.push_back(std::move(child));
      ++out.stats.stopped_paths;
      return !path_limit_reached(limits, out.stats);
    };
    const bool go_on = expand_path(graph, kernel, limits, current, current.state, out.stats, enqueue);
    if (!go_on) return out;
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
