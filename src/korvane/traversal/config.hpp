// `TraversalConfigBuilder`: the configuration of an expression-kernel search:
// the compiled kernel (owned), the eight search settings and the interrupt
// check. Created from a kernel with: no depth or path limit, no start nodes,
// one visit per node, depth-first, parallel allowed, no intermediate states,
// no progress, no interrupt check. The fields are set directly, the start
// nodes through `with_start_nodes`.
//
// A plain value, moved into the search.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <utility>
#include <vector>

#include "korvane/dsl/kernel.hpp"
#include "korvane/graph/ids.hpp"
#include "korvane/traversal/interrupt_check.hpp"
#include "korvane/traversal/run_options.hpp"

namespace korvane::traversal::config {

struct TraversalConfigBuilder {
  explicit TraversalConfigBuilder(dsl::DslKernel kernel) : kernel(std::move(kernel)) {}

  // Replaces the start-node list with `nodes` (anything convertible to
  // OwnedGraphId); the old list is released.
  template <class Range>
  TraversalConfigBuilder with_start_nodes(Range&& nodes) && {
    std::vector<graph::repo::OwnedGraphId> starts;
    for (auto&& node : nodes) starts.emplace_back(std::forward<decltype(node)>(node));
    start_nodes = std::move(starts);
    return std::move(*this);
  }
  TraversalConfigBuilder with_start_nodes(std::initializer_list<graph::repo::OwnedGraphId> nodes) && {
    start_nodes.assign(nodes.begin(), nodes.end());
    return std::move(*this);
  }

  // The options of the search, every field taken from this builder (the
  // start nodes moved out).
  algo::RunOptions take_run_options() {
    algo::RunOptions options;
    options.max_depth = max_depth;
    options.max_paths = max_paths;
    options.start_nodes = std::move(start_nodes);
    options.max_visits_per_node = max_visits_per_node;
    options.strategy = strategy;
    options.parallel = parallel;
    options.intermediate_states = intermediate_states;
    options.progress = progress;
    options.interrupt = interrupt;
    return options;
  }

  dsl::DslKernel kernel;
  std::optional<uint64_t> max_depth;
  std::optional<uint64_t> max_paths;
  std::vector<graph::repo::OwnedGraphId> start_nodes;
  uint64_t max_visits_per_node = 1;
  algo::Strategy strategy = algo::Strategy::Dfs;
  bool parallel = true;
  bool intermediate_states = false;
  bool progress = false;
  InterruptCheck* interrupt = nullptr;  // borrowed, as in `RunOptions`
};

}  // namespace korvane::traversal::config
