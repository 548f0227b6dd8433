// The holder's handle as an alias of one hold that owns its graph handle.
#include "korvane/graph/graph_lease.hpp"

#include <utility>

namespace korvane::graph::graph {

void GraphLease::revoke() {
  if (const std::shared_ptr<Hold> hold = hold_.lock()) hold->reset();
}

LeasedGraph lease_graph(std::shared_ptr<const Graph> graph) {
  const Graph* target = graph.get();
  auto hold = std::make_shared<GraphLease::Hold>(std::move(graph));
  return LeasedGraph{std::shared_ptr<const Graph>(hold, target), GraphLease(hold)};
}

}  // namespace korvane::graph::graph
