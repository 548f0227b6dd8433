// `RunConfig`: what a cursor keeps of its `RunOptions` (the `parallel` flag is
// the top-level cursor's business; `progress` becomes the cursor's reporter).
// The interrupt check is asked on the search call's thread only, by the
// cursor's `next_batch` or by the parallel search that drives the cursor
// (see interrupt_check.hpp).
#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

#include "korvane/graph/ids.hpp"
#include "korvane/traversal/interrupt_check.hpp"
#include "korvane/traversal/run_options.hpp"

namespace korvane::traversal::engine {

struct RunConfig {
  std::optional<uint64_t> max_paths;
  std::vector<graph::repo::OwnedGraphId> start_nodes;
  uint64_t max_depth = std::numeric_limits<uint64_t>::max();  // the largest value = no limit
  uint64_t max_visits_per_node = 1;
  algo::Strategy strategy = algo::Strategy::Dfs;
  bool intermediate_states = false;
  InterruptCheck* interrupt = nullptr;  // borrowed; none = never interrupted

  // Moves the start nodes out of `options`.
  static RunConfig from_options(algo::RunOptions& options) {
    RunConfig config;
    config.max_paths = options.max_paths;
    config.start_nodes = std::move(options.start_nodes);
    config.max_depth = options.max_depth.value_or(std::numeric_limits<uint64_t>::max());
    config.max_visits_per_node = options.max_visits_per_node;
    config.strategy = options.strategy;
    config.intermediate_states = options.intermediate_states;
    config.interrupt = options.interrupt;
    return config;
  }

  // `max_paths` is set and `stopped` has reached it.
  bool path_limit_reached(uint64_t stopped) const { return max_paths.has_value() && stopped >= *max_paths; }
};

}  // namespace korvane::traversal::engine
