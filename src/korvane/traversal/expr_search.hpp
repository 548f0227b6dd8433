// `search`: the expression-kernel search of a graph.
//
// The kernel of a `TraversalConfigBuilder` is bound to the graph (state
// names into slots, columns into readers); a binding error is returned before
// any search work (no start node is resolved, no progress is written). The
// search then runs with the `search` driver (serial or parallel, as the
// options and the worker pool decide) over a `GraphSearchAdapter` whose
// states leave the search as named fields: slot i paired with state name i,
// in slot order (the byte-wise order of the names).
//
// Thread safety: runs on the calling thread; a parallel search uses the
// worker pool and returns when all its tasks are done. The result's paths
// borrow the graph's IDs.
#pragma once

#include <span>
#include <string>

#include "korvane/dsl/kernel.hpp"
#include "korvane/error.hpp"
#include "korvane/graph/graph.hpp"
#include "korvane/traversal/config.hpp"
#include "korvane/traversal/search_result.hpp"
#include "korvane/traversal/typed/owned_search_result.hpp"

namespace korvane::traversal::algo {

// The state mapping of expression-kernel searches: each slot's value paired
// with its name. Never fails.
struct NameStateSlots {
  std::span<const std::string> names;  // the bound kernel's state names

  Result<NamedState> operator()(const dsl::StateVec& state) const { return dsl::name_state(names, state); }
};

// Binds the builder's kernel to `graph` and runs the search the builder
// describes.
Result<SearchResult<NamedState>> search(const graph::Graph& graph, config::TraversalConfigBuilder builder);

// `search` with paths of owned IDs (copies of the graph's, made where each
// path is materialised, so by the workers of a parallel search): the same
// paths, order, states, statistics and errors.
Result<typed::OwnedSearchResult> search_owned(const graph::Graph& graph, config::TraversalConfigBuilder builder);

}  // namespace korvane::traversal::algo
