// The expression-kernel search of a graph (see expr_search.hpp). The engine
// is instantiated here once for the bound expression kernel.
#include "korvane/traversal/expr_search.hpp"

#include <utility>

#include "korvane/dsl/bind.hpp"
#include "korvane/traversal/engine/drivers.hpp"
#include "korvane/traversal/expr_kernel.hpp"
#include "korvane/traversal/graph_search.hpp"

namespace korvane::traversal::algo {

namespace {
// Binds, then searches with the adapter whose paths are `Path`.
template <class Path, class Output>
Result<Output> bind_and_search(const graph::Graph& graph, config::TraversalConfigBuilder builder) {
  KV_ASSIGN_OR_RETURN(const dsl::BoundKernel kernel, dsl::BoundKernel::bind(graph, std::move(builder.kernel)));
  RunOptions options = builder.take_run_options();
  const GraphSearchAdapter<dsl::BoundKernel, NameStateSlots, NamedState, Path, Output> adapter(
      graph, kernel, NameStateSlots{kernel.state_names});
  return engine::search(adapter, std::move(options));
}
}  // namespace

Result<SearchResult<NamedState>> search(const graph::Graph& graph, config::TraversalConfigBuilder builder) {
  return bind_and_search<GraphPath<NamedState>, SearchResult<NamedState>>(graph, std::move(builder));
}

Result<typed::OwnedSearchResult> search_owned(const graph::Graph& graph, config::TraversalConfigBuilder builder) {
  return bind_and_search<typed::OwnedGraphPath, typed::OwnedSearchResult>(graph, std::move(builder));
}

}  // namespace korvane::traversal::algo
