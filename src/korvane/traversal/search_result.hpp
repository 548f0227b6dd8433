// The output records of a search: one emitted path (`GraphPath`) and the
// result of a search run to completion (`SearchResult`).
//
// Both are generic over the state type. Expression-kernel searches hand their
// states out as named fields (`NamedState`, the default); native searches
// keep the kernel's own state type until it is encoded (`try_map_state`).
//
// A GraphPath's IDs borrow from the graph the search ran on: a path must not
// outlive that graph. Plain values, moved rather than shared.
#pragma once

#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "korvane/dsl/value.hpp"
#include "korvane/error.hpp"
#include "korvane/graph/ids.hpp"
#include "korvane/traversal/search_stats.hpp"

namespace korvane::traversal {

using graph::repo::GraphId;

// A state as named fields: (name, value) pairs in the kernel's slot order.
using NamedState = std::vector<std::pair<std::string, dsl::Value>>;

template <class S = NamedState>
struct GraphPath {
  std::vector<GraphId> nodes;  // root first, leaf last; one more than edges
  std::vector<GraphId> edges;  // edge i leads from node i to node i + 1
  S state;                     // the state after the last step
  // One state per node (the root's initial state first, the last equal to
  // `state`); present exactly when the search asked for intermediate states.
  std::optional<std::vector<S>> intermediate_states;
};

template <class S = NamedState>
struct SearchResult {
  std::vector<GraphPath<S>> paths;  // in emission order
  SearchStats stats;

  // Maps every state with the fallible `f` (S -> Result<T>): for each path in
  // order, first `state`, then each intermediate state. Nodes, edges and
  // statistics are carried over. The first error is returned and everything
  // else released.
  template <class F>
  auto try_map_state(F&& f) && -> Result<SearchResult<typename std::invoke_result_t<F&, S&&>::value_type>> {
    using T = typename std::invoke_result_t<F&, S&&>::value_type;
    SearchResult<T> mapped;
    mapped.stats = stats;
    mapped.paths.reserve(paths.size());
    for (GraphPath<S>& path : paths) {
      GraphPath<T> out;
      out.nodes = std::move(path.nodes);
      out.edges = std::move(path.edges);
      KV_ASSIGN_OR_RETURN(out.state, f(std::move(path.state)));
      if (path.intermediate_states.has_value()) {
        std::vector<T> states;
        states.reserve(path.intermediate_states->size());
        for (S& state : *path.intermediate_states) {
          KV_ASSIGN_OR_RETURN(T next, f(std::move(state)));
          states.push_back(std::move(next));
        }
        out.intermediate_states = std::move(states);
      }
      mapped.paths.push_back(std::move(out));
    }
    paths.clear();
    return mapped;
  }
};

}  // namespace korvane::traversal
