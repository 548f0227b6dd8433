// `OwnedGraphPath`: one output path with owned external IDs and states as
// named fields. Unlike a `GraphPath`, it does not borrow from the graph, so
// it may outlive the search and the graph (stream batches carry it).
//
// A plain value, moved rather than shared.
#pragma once

#include <optional>
#include <vector>

#include "korvane/graph/ids.hpp"
#include "korvane/traversal/search_result.hpp"

namespace korvane::traversal::typed {

struct OwnedGraphPath {
  std::vector<graph::repo::OwnedGraphId> nodes;  // root first; one more than edges
  std::vector<graph::repo::OwnedGraphId> edges;  // edge i leads from node i to node i + 1
  NamedState state;                              // the final state
  // One state per node, root first, the last equal to `state`; present
  // exactly when intermediate states were requested.
  std::optional<std::vector<NamedState>> intermediate_states;
};

}  // namespace korvane::traversal::typed
