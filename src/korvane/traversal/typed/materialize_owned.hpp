// `materialize_owned`: an emitted path of a typed search, from its arena
// entry back to the root, as an `OwnedGraphPath`.
//
// 1. The entry's state is encoded (state encoder); its error is returned.
// 2. From the entry up to the root (leaf first), for each entry: the node's
//    record is asked of the store, so every node of an output path is loaded
//    (and, by a Parquet-backed store, counted), then the node's external ID
//    ("path references missing node" when the graph has none); for every
//    entry but the root likewise the edge's record and external ID ("path
//    references missing edge"); with intermediate states, the entry's state
//    encoded. Store errors are returned.
// 3. The lists are reversed so that they run from the root.
//
// Thread safety: reads the store and the arena only; call from the thread
// that drives the search.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "korvane/error.hpp"
#include "korvane/graph/ids.hpp"
#include "korvane/traversal/engine/path_arena.hpp"
#include "korvane/traversal/search_result.hpp"
#include "korvane/traversal/state_encoder/encode.hpp"
#include "korvane/traversal/typed/owned_graph_path.hpp"

namespace korvane::traversal::typed {

template <class Store, class S>
Result<OwnedGraphPath> materialize_owned(const Store& store, const engine::PathArena<S>& entries, uint64_t index,
                                         bool intermediate_states) {
  KV_CHECK(index < entries.size(), "path entry index out of range");
  OwnedGraphPath path;
  KV_ASSIGN_OR_RETURN(path.state, state_encoder::encode(entries[index].state));
  const uint64_t depth = entries[index].depth;
  path.nodes.reserve(depth + 1);
  path.edges.reserve(depth);
  std::vector<NamedState> states;
  if (intermediate_states) states.reserve(depth + 1);
  uint64_t at = index;
  while (true) {
    const engine::PathEntry<S>& entry = entries[at];
    KV_TRY(store.node(entry.node));
    KV_ASSIGN_OR_RETURN(const std::optional<graph::repo::GraphId> node, store.external_node(entry.node));
    if (!node.has_value()) return Error("path references missing node");
    path.nodes.emplace_back(*node);
    if (entry.edge.has_value()) {
      KV_TRY(store.edge(*entry.edge));
      KV_ASSIGN_OR_RETURN(const std::optional<graph::repo::GraphId> edge, store.external_edge(*entry.edge));
      if (!edge.has_value()) return Error("path references missing edge");
      path.edges.emplace_back(*edge);
    }
    if (intermediate_states) {
      KV_ASSIGN_OR_RETURN(NamedState state, state_encoder::encode(entry.state));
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

// `materialize_owned` as the materialising function of a native search
// adapter.
struct MaterializeOwned {
  template <class Store, class S>
  Result<OwnedGraphPath> operator()(const Store& store, const engine::PathArena<S>& entries, uint64_t index,
                                    bool intermediate_states) const {
    return materialize_owned(store, entries, index, intermediate_states);
  }
};

}  // namespace korvane::traversal::typed
