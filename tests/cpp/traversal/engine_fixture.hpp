// A small in-test graph and search adapter for the engine's tests.
//
// `TestGraph` is a CSR built from an edge list (edge i = i-th pair, out-edges
// in edge order); node and edge external IDs are their indices (u64).
// `TestAdapter` runs a kernel given as a callable
//   Result<Transition<uint64_t>>(uint64_t state, uint32_t from, uint32_t to, uint32_t edge)
// whose state is one u64 (roots start at `initial`), and records every
// prefetch announcement, out-degree request and arena size at
// materialisation (under a lock: parallel depth-first workers call them on
// pool threads) unless `recording` is off.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "korvane/error.hpp"
#include "korvane/traversal/engine/drivers.hpp"
#include "korvane/traversal/engine/search_adapter.hpp"
#include "korvane/traversal/search_result.hpp"
#include "korvane/traversal/transition.hpp"

namespace korvane::traversal::testing {

using engine::Flow;
using engine::PathArena;
using kernel::Transition;

struct TestGraph {
  uint32_t node_count = 0;
  std::vector<uint32_t> offsets;  // node_count + 1
  std::vector<uint32_t> targets;
  std::vector<uint32_t> edges;

  TestGraph(uint32_t nodes, const std::vector<std::pair<uint32_t, uint32_t>>& pairs) : node_count(nodes) {
    offsets.assign(nodes + 1, 0);
    for (const auto& [from, to] : pairs) ++offsets[from + 1];
    for (uint32_t n = 0; n < nodes; ++n) offsets[n + 1] += offsets[n];
    targets.resize(pairs.size());
    edges.resize(pairs.size());
    std::vector<uint32_t> fill(offsets.begin(), offsets.end() - 1);
    for (uint32_t e = 0; e < pairs.size(); ++e) {
      const uint32_t slot = fill[pairs[e].first]++;
      targets[slot] = pairs[e].second;
      edges[slot] = e;
    }
  }
};

// A payload context that counts how many were made (one per initialised
// cursor and one per parallel chunk).
struct CountingPayload {
  static inline std::atomic<int> made{0};
  CountingPayload() { ++made; }
};

template <class Fn, class Payload = engine::NoPayload>
class TestAdapter {
 public:
  using State = uint64_t;
  using PayloadContext = Payload;
  using Path = GraphPath<uint64_t>;
  using SearchOutput = SearchResult<uint64_t>;

  TestAdapter(const TestGraph& graph, Fn kernel, uint64_t initial = 0)
      : graph_(graph), kernel_(std::move(kernel)), initial_(initial) {}

  uint64_t node_count() const { return graph_.node_count; }
  std::optional<uint32_t> resolve_start(const graph::repo::OwnedGraphId& id) const {
    if (!id.is_u64() || id.as_u64() >= graph_.node_count) return std::nullopt;
    return static_cast<uint32_t>(id.as_u64());
  }
  State initial_state() const { return initial_; }
  Result<Transition<State>> evaluate(const State& state, const Payload&, uint32_t from, uint32_t target,
                                     uint32_t edge) const {
    return kernel_(state, from, target, edge);
  }
  template <class Visit>
  Status for_each_range(uint32_t node, uint64_t start, uint64_t end, Visit&& visit) const {
    const uint64_t first = graph_.offsets[node];
    KV_CHECK(start <= end && end <= graph_.offsets[node + 1] - first, "edge range out of bounds");
    for (uint64_t slot = first + start; slot < first + end; ++slot) {
      Result<Flow> flow = visit(graph_.edges[slot], graph_.targets[slot]);
      if (!flow.ok()) return std::move(flow).error();
      if (*flow == Flow::Stop) break;
    }
    return ok_status();
  }
  Result<uint64_t> out_degree(uint32_t node) const {
    if (recording) {
      std::lock_guard<std::mutex> lock(mutex_);
      degree_requests.push_back(node);
    }
    if (fail_degree_of.has_value() && *fail_degree_of == node) return Error("degree of " + std::to_string(node));
    return uint64_t{graph_.offsets[node + 1]} - graph_.offsets[node];
  }
  Status prefetch(std::span<const uint32_t> nodes) const {
    if (recording) {
      std::lock_guard<std::mutex> lock(mutex_);
      prefetches.emplace_back(nodes.begin(), nodes.end());
    }
    return ok_status();
  }
  Result<Path> materialize(const PathArena<State>& entries, uint64_t index, bool intermediate) const {
    KV_CHECK(index < entries.size(), "path entry index out of range");
    Path path;
    path.state = entries[index].state;
    std::vector<uint64_t> states;
    std::optional<uint64_t> at = index;
    // Collected from the end back to the root, then turned round.
    while (at.has_value()) {
      const auto& entry = entries[*at];
      path.nodes.push_back(GraphId(uint64_t{entry.node}));
      if (entry.edge.has_value()) path.edges.push_back(GraphId(uint64_t{*entry.edge}));
      states.push_back(entry.state);
      at = entry.parent;
    }
    std::reverse(path.nodes.begin(), path.nodes.end());
    std::reverse(path.edges.begin(), path.edges.end());
    std::reverse(states.begin(), states.end());
    if (intermediate) path.intermediate_states = std::move(states);
    if (recording) {
      std::lock_guard<std::mutex> lock(mutex_);
      arena_sizes_at_materialize.push_back(entries.size());
    }
    if (fail_materialize) return Error("materialize failed");
    return path;
  }

  mutable std::vector<std::vector<uint32_t>> prefetches;
  mutable std::vector<uint32_t> degree_requests;
  mutable std::vector<size_t> arena_sizes_at_materialize;
  // Off: the three lists above stay empty (for searches so long that
  // keeping them would cost more than the search).
  bool recording = true;
  std::optional<uint32_t> fail_degree_of;
  bool fail_materialize = false;

 private:
  const TestGraph& graph_;
  Fn kernel_;
  uint64_t initial_;
  mutable std::mutex mutex_;
};

// Any adapter with only the operations every adapter has: the engine walks
// it with `for_each_range` and `evaluate`, the plain reference of its fast
// walk (`out_edges`, `step`, `touch`, `touch_out_edges`).
template <class A>
class PlainAdapter {
 public:
  using State = typename A::State;
  using PayloadContext = typename A::PayloadContext;
  using Path = typename A::Path;
  using SearchOutput = typename A::SearchOutput;

  explicit PlainAdapter(const A& inner) : inner_(inner) {}

  uint64_t node_count() const { return inner_.node_count(); }
  std::optional<uint32_t> resolve_start(const graph::repo::OwnedGraphId& id) const { return inner_.resolve_start(id); }
  State initial_state() const { return inner_.initial_state(); }
  Result<Transition<State>> evaluate(const State& state, const PayloadContext& payloads, uint32_t from,
                                     uint32_t target, uint32_t edge) const {
    return inner_.evaluate(state, payloads, from, target, edge);
  }
  template <class Visit>
  Status for_each_range(uint32_t node, uint64_t start, uint64_t end, Visit&& visit) const {
    return inner_.for_each_range(node, start, end, std::forward<Visit>(visit));
  }
  Result<uint64_t> out_degree(uint32_t node) const { return inner_.out_degree(node); }
  Result<Path> materialize(const PathArena<State>& entries, uint64_t index, bool intermediate) const {
    return inner_.materialize(entries, index, intermediate);
  }
  Status prefetch(std::span<const uint32_t> nodes) const { return inner_.prefetch(nodes); }

 private:
  const A& inner_;
};

template <class Fn>
TestAdapter<Fn> make_adapter(const TestGraph& graph, Fn kernel, uint64_t initial = 0) {
  return TestAdapter<Fn>(graph, std::move(kernel), initial);
}

// Node indices of a path.
inline std::vector<uint64_t> node_list(const GraphPath<uint64_t>& path) {
  std::vector<uint64_t> nodes;
  for (const GraphId& id : path.nodes) nodes.push_back(id.as_u64());
  return nodes;
}

inline std::vector<std::vector<uint64_t>> node_lists(const std::vector<GraphPath<uint64_t>>& paths) {
  std::vector<std::vector<uint64_t>> lists;
  for (const auto& path : paths) lists.push_back(node_list(path));
  return lists;
}

inline algo::RunOptions options_ids(std::vector<graph::repo::OwnedGraphId> starts,
                                    algo::Strategy strategy = algo::Strategy::Dfs) {
  algo::RunOptions run;
  run.start_nodes = std::move(starts);
  run.strategy = strategy;
  run.parallel = false;
  run.max_visits_per_node = 1;
  return run;
}

// Options with numeric start IDs (node indices of the test graph).
inline algo::RunOptions options(const std::vector<uint64_t>& starts, algo::Strategy strategy = algo::Strategy::Dfs) {
  std::vector<graph::repo::OwnedGraphId> ids;
  for (uint64_t start : starts) ids.emplace_back(start);
  return options_ids(std::move(ids), strategy);
}

// `options` for the parallel search.
inline algo::RunOptions parallel_options(const std::vector<uint64_t>& starts, algo::Strategy strategy) {
  algo::RunOptions run = options(starts, strategy);
  run.parallel = true;
  return run;
}

// The node indices 0 .. count-1.
inline std::vector<uint64_t> first_nodes(uint64_t count) {
  std::vector<uint64_t> nodes;
  for (uint64_t n = 0; n < count; ++n) nodes.push_back(n);
  return nodes;
}

// `count` start nodes 0..count-1, each with `degree` edges to its own leaves.
inline TestGraph starts_with_leaves(uint32_t count, uint32_t degree) {
  std::vector<std::pair<uint32_t, uint32_t>> pairs;
  for (uint32_t s = 0; s < count; ++s) {
    for (uint32_t d = 0; d < degree; ++d) pairs.emplace_back(s, count + s * degree + d);
  }
  return TestGraph(count + count * degree, pairs);
}

// Kernels (state = number of edges walked so far).
// Stops every path on reaching `target`, continues elsewhere.
inline auto stop_at(uint32_t target) {
  return [target](uint64_t state, uint32_t, uint32_t to, uint32_t) -> Result<Transition<uint64_t>> {
    if (to == target) return Transition<uint64_t>::stop(state + 1);
    return Transition<uint64_t>::next(state + 1);
  };
}

// Stops every path after `length` edges.
inline auto stop_after(uint64_t length) {
  return [length](uint64_t state, uint32_t, uint32_t, uint32_t) -> Result<Transition<uint64_t>> {
    if (state + 1 >= length) return Transition<uint64_t>::stop(state + 1);
    return Transition<uint64_t>::next(state + 1);
  };
}

// Stops on every edge: every path has one edge.
inline auto stop_always() { return stop_after(1); }

// Continues every edge; never emits.
inline auto continue_always() {
  return [](uint64_t state, uint32_t, uint32_t, uint32_t) -> Result<Transition<uint64_t>> {
    return Transition<uint64_t>::next(state + 1);
  };
}

inline auto reject_always() {
  return [](uint64_t, uint32_t, uint32_t, uint32_t) -> Result<Transition<uint64_t>> {
    return Transition<uint64_t>::reject();
  };
}

// Long paths, for searches whose active path spans many work slices: a chain
// 0 -> 1 -> ... -> chain - 1, then a cycle of `cycle` nodes (its last node
// leads back to its first), and a leaf of its own for every `every`-th node
// of both, reached before the node's chain or cycle edge at even multiples
// and after it at odd ones, so that paths stop on the way down and on the
// way back up.
struct DeepGraph {
  uint32_t chain;
  uint32_t cycle_start;  // the first node of the cycle
  uint32_t first_leaf;
  TestGraph graph;

  DeepGraph(uint32_t chain_nodes, uint32_t cycle_nodes, uint32_t every)
      : chain(chain_nodes),
        cycle_start(chain_nodes),
        first_leaf(chain_nodes + cycle_nodes),
        graph(make(chain_nodes, cycle_nodes, every)) {}

  // Stops a path on a leaf and at the end of the chain, follows every other
  // edge; fails on `fail_edge` when given. The state counts the edges walked.
  auto kernel(std::optional<uint32_t> fail_edge = std::nullopt) const {
    return [end = chain - 1, leaves = first_leaf, fail_edge](uint64_t state, uint32_t, uint32_t to,
                                                             uint32_t edge) -> Result<Transition<uint64_t>> {
      if (fail_edge.has_value() && edge == *fail_edge) return Error("kernel failed at edge " + std::to_string(edge));
      if (to >= leaves || to == end) return Transition<uint64_t>::stop(state + 1);
      return Transition<uint64_t>::next(state + 1);
    };
  }

  // The edge from chain node `node` to the next.
  uint32_t chain_edge(uint32_t node) const {
    const uint32_t first = graph.offsets[node];
    return graph.targets[first] == node + 1 ? graph.edges[first] : graph.edges[first + 1];
  }

 private:
  static TestGraph make(uint32_t chain_nodes, uint32_t cycle_nodes, uint32_t every) {
    std::vector<std::pair<uint32_t, uint32_t>> pairs;
    uint32_t leaf = chain_nodes + cycle_nodes;
    auto link = [&](uint32_t node, uint32_t next) {
      const bool branch = node % every == 0;
      const bool leaf_first = (node / every) % 2 == 0;
      if (branch && leaf_first) pairs.emplace_back(node, leaf++);
      pairs.emplace_back(node, next);
      if (branch && !leaf_first) pairs.emplace_back(node, leaf++);
    };
    for (uint32_t node = 0; node + 1 < chain_nodes; ++node) link(node, node + 1);
    for (uint32_t k = 0; k < cycle_nodes; ++k) {
      link(chain_nodes + k, chain_nodes + (k + 1) % cycle_nodes);
    }
    return TestGraph(leaf, pairs);
  }
};

}  // namespace korvane::traversal::testing
