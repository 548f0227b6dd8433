// `OwnedSearchResult`: owned paths in emission order with the statistics
// that go with them (of the whole search for a run, as of the end of the
// batch for a stream batch).
//
// A plain value, moved rather than shared.
#pragma once

#include <vector>

#include "korvane/traversal/search_stats.hpp"
#include "korvane/traversal/typed/owned_graph_path.hpp"

namespace korvane::traversal::typed {

struct OwnedSearchResult {
  std::vector<OwnedGraphPath> paths;
  SearchStats stats;
};

}  // namespace korvane::traversal::typed
