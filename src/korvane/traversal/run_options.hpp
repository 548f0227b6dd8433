// The options of one search (`RunOptions`) and its search order (`Strategy`).
//
// `RunOptions` has no defaults of its own: every producer fills every field
// (the binding layer's defaults are: no depth or path limit, depth-first,
// parallel allowed, no intermediate states, no progress, one visit per node)
// except `interrupt`, which only a caller that may stop the search gives
// (the binding layer's runs pending signal handlers); it is borrowed and must
// outlive the search, or the stream made from the options. A plain value
// that the search consumes.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "korvane/graph/ids.hpp"
#include "korvane/traversal/interrupt_check.hpp"

namespace korvane::traversal::algo {

enum class Strategy : uint8_t { Bfs = 0, Dfs = 1 };

struct RunOptions {
  std::optional<uint64_t> max_depth;               // most edges on a path; none = unlimited
  std::optional<uint64_t> max_paths;               // the search ends after this many paths
  std::vector<graph::repo::OwnedGraphId> start_nodes;  // in the caller's order; repeats are searched again
  uint64_t max_visits_per_node = 1;                // occurrences of one node on one path (>= 1)
  Strategy strategy = Strategy::Dfs;
  bool parallel = false;                           // a parallel search is allowed
  bool intermediate_states = false;                // paths carry the state after every step
  bool progress = false;                           // progress lines on standard error
  InterruptCheck* interrupt = nullptr;             // asked whether to stop (interrupt_check.hpp); none = never
};

}  // namespace korvane::traversal::algo
