// Paths with borrowed IDs to paths with owned IDs.
#include "korvane/traversal/stream/owned_paths.hpp"

#include <utility>

namespace korvane::traversal::stream {

namespace {
// Copies each ID so that a batch stays usable after its stream closes and drops its graph handle,
// possibly the last one keeping borrowed IDs alive.
std::vector<graph::repo::OwnedGraphId> owned_ids(const std::vector<GraphId>& ids) {
  std::vector<graph::repo::OwnedGraphId> owned;
  owned.reserve(ids.size());
  for (const GraphId& id : ids) owned.emplace_back(id);
  return owned;
}
}  // namespace

std::vector<typed::OwnedGraphPath> owned_paths(std::vector<GraphPath<NamedState>> paths) {
  std::vector<typed::OwnedGraphPath> owned;
  owned.reserve(paths.size());
  for (GraphPath<NamedState>& path : paths) {
    // Absent intermediate states stay absent; a path of one node gets one node ID and an empty
    // edge list.
    owned.push_back(typed::OwnedGraphPath{owned_ids(path.nodes), owned_ids(path.edges), std::move(path.state),
                                          std::move(path.intermediate_states)});
  }
  return owned;
}

}  // namespace korvane::traversal::stream
