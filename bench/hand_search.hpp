// Pieces the C++ benchmark drivers share: the outcome of one search form
// (paths, evaluated edges, an order-independent checksum), the best-of-N
// timer, and the hand-coded depth-first search that gives each benchmark
// its limit.
//
// `HandDfs<Rule>`: recursion over the CSR arrays, one bit per node on the
// active path, paths materialised into vectors of node and edge indices as
// the engine materialises them. The search's rule decides per edge:
//   std::optional<uint64_t> next(uint64_t cost, uint32_t edge, uint32_t to) const;  // none: reject
//   bool stops(uint32_t to) const;
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "korvane/graph/graph.hpp"

namespace korvane::bench {

struct Outcome {
  uint64_t paths = 0;
  uint64_t evaluated = 0;
  uint64_t checksum = 0;  // order-independent: sum over paths of (state + leaf + length)
};

inline uint64_t path_checksum(uint64_t state, uint64_t leaf, uint64_t length) {
  return state * 31 + leaf * 7 + length;
}

// The best wall time of `repeat` runs; `outcome` receives the last run's.
template <class O>
double seconds_of(const std::function<O()>& run, int repeat, O& outcome) {
  double best = 1e300;
  for (int i = 0; i < repeat; ++i) {
    const auto start = std::chrono::steady_clock::now();
    outcome = run();
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    best = std::min(best, took.count());
  }
  return best;
}

template <class Rule>
struct HandDfs {
  const korvane::graph::Graph& graph;
  Rule rule;
  uint64_t depth_limit;
  std::vector<uint64_t> on_path = {};  // bits
  std::vector<uint32_t> nodes = {};
  std::vector<uint32_t> edges = {};
  Outcome outcome = {};
  std::vector<std::vector<uint64_t>> emitted = {};

  void walk(uint32_t node, uint64_t cost) {
    if (edges.size() >= depth_limit) return;
    const auto& offsets = graph.repo.offsets();
    const uint32_t* targets = graph.repo.targets().data();
    const uint32_t* edge_ids = graph.repo.edge_ids().data();
    for (uint32_t slot = offsets[node]; slot < offsets[node + 1]; ++slot) {
      const uint32_t to = targets[slot];
      if ((on_path[to >> 6] >> (to & 63)) & 1) continue;
      const uint32_t edge = edge_ids[slot];
      ++outcome.evaluated;
      const std::optional<uint64_t> next = rule.next(cost, edge, to);
      if (!next.has_value()) continue;
      nodes.push_back(to);
      edges.push_back(edge);
      if (rule.stops(to)) {
        std::vector<uint64_t> path(nodes.begin(), nodes.end());
        path.insert(path.end(), edges.begin(), edges.end());
        emitted.push_back(std::move(path));
        ++outcome.paths;
        outcome.checksum += path_checksum(*next, to, edges.size());
      } else {
        on_path[to >> 6] |= uint64_t{1} << (to & 63);
        walk(to, *next);
        on_path[to >> 6] &= ~(uint64_t{1} << (to & 63));
      }
      nodes.pop_back();
      edges.pop_back();
    }
  }

  Outcome run(const std::vector<uint32_t>& starts) {
    on_path.assign((graph.repo.node_count() + 63) / 64, 0);
    for (uint32_t start : starts) {
      nodes.assign(1, start);
      edges.clear();
      on_path[start >> 6] |= uint64_t{1} << (start & 63);
      walk(start, 0);
      on_path[start >> 6] &= ~(uint64_t{1} << (start & 63));
    }
    return outcome;
  }
};

}  // namespace korvane::bench
