// `materialize_chain`: an emitted path, from its arena entry back to the
// root, in the output form of a search adapter.
//
// The entry's state is mapped first (`map_state`). Then, from the entry up to
// the root (leaf first), for each entry: the node's ID (`node_id`), then, for
// every entry but the root, the edge's ID (`edge_id`), then, with
// intermediate states, the entry's state mapped. The first error of any of
// them is returned. The lists are reversed at the end, so that they run from
// the root.
//
//   Path: a record with `nodes`, `edges`, `state` and `intermediate_states`
//   node_id(uint32_t node) -> Result<node ID>, edge_id(uint32_t edge) -> Result<edge ID>
//   map_state(const S&) -> Result<state of Path>
//
// Thread safety: reads the arena only; the callbacks decide the rest.
#pragma once

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

#include "korvane/error.hpp"
#include "korvane/traversal/engine/path_arena.hpp"

namespace korvane::traversal {

template <class Path, class S, class NodeId, class EdgeId, class MapState>
Result<Path> materialize_chain(const engine::PathArena<S>& entries, uint64_t index, bool intermediate_states,
                               NodeId&& node_id, EdgeId&& edge_id, MapState&& map_state) {
  using State = decltype(Path::state);
  KV_CHECK(index < entries.size(), "path entry index out of range");
  const uint64_t depth = entries[index].depth;
  Path path;
  path.nodes.reserve(depth + 1);
  path.edges.reserve(depth);
  KV_ASSIGN_OR_RETURN(path.state, map_state(entries[index].state));
  std::vector<State> states;
  if (intermediate_states) states.reserve(depth + 1);
  uint64_t at = index;
  while (true) {
    const engine::PathEntry<S>& entry = entries[at];
    KV_ASSIGN_OR_RETURN(auto node, node_id(entry.node));
    path.nodes.push_back(std::move(node));
    if (entry.edge.has_value()) {
      KV_ASSIGN_OR_RETURN(auto edge, edge_id(*entry.edge));
      path.edges.push_back(std::move(edge));
    }
    if (intermediate_states) {
      KV_ASSIGN_OR_RETURN(State state, map_state(entry.state));
      states.push_back(std::move(state));
    }
    if (!entry.parent.has_value()) break;
    at = *entry.parent;
    KV_CHECK(at < entries.size(), "parent index out of range");
  }
  std::reverse(path.nodes.begin(), path.nodes.end());
  std::reverse(path.edges.begin(), path.edges.end());
  if (intermediate_states) {
    std::reverse(states.begin(), states.end());
    path.intermediate_states = std::move(states);
  }
  return path;
}

}  // namespace korvane::traversal
