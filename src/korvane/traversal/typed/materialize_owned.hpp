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

#include <cstdint>
#include <optional>

#include "korvane/error.hpp"
#include "korvane/graph/ids.hpp"
#include "korvane/traversal/engine/path_arena.hpp"
#include "korvane/traversal/path_chain.hpp"
#include "korvane/traversal/search_result.hpp"
#include "korvane/traversal/state_encoder/encode.hpp"
#include "korvane/traversal/typed/owned_graph_path.hpp"

namespace korvane::traversal::typed {

template <class Store, class S>
Result<OwnedGraphPath> materialize_owned(const Store& store, const engine::PathArena<S>& entries, uint64_t index,
                                         bool intermediate_states) {
  using graph::repo::GraphId;
  using graph::repo::OwnedGraphId;
  return materialize_chain<OwnedGraphPath>(
      entries, index, intermediate_states,
      [&](uint32_t node) -> Result<OwnedGraphId> {
        KV_TRY(store.node(node));
        KV_ASSIGN_OR_RETURN(const std::optional<GraphId> id, store.external_node(node));
        if (!id.has_value()) return Error("path references missing node");
        return OwnedGraphId(*id);
      },
      [&](uint32_t edge) -> Result<OwnedGraphId> {
        KV_TRY(store.edge(edge));
        KV_ASSIGN_OR_RETURN(const std::optional<GraphId> id, store.external_edge(edge));
        if (!id.has_value()) return Error("path references missing edge");
        return OwnedGraphId(*id);
      },
      [](const S& state) { return state_encoder::encode(state); });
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
