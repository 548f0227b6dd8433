// `owned_paths`: paths that borrow the graph's IDs turned into owned paths.
//
// Each node and edge ID is copied into an `OwnedGraphId` (a string ID into
// an owned string); states and intermediate states, already named fields,
// are moved over. Order is kept. Cannot fail.
//
// Pure function; safe from any thread.
#pragma once

#include <vector>

#include "korvane/traversal/search_result.hpp"
#include "korvane/traversal/typed/owned_graph_path.hpp"

namespace korvane::traversal::stream {

std::vector<typed::OwnedGraphPath> owned_paths(std::vector<GraphPath<NamedState>> paths);

}  // namespace korvane::traversal::stream
