// `GraphLease`: a hold on a shared graph that the one who granted it can
// take back without the holder's help.
//
// `lease_graph(graph)` gives a handle for the holder (a search stream) and
// the lease for the grantor (the stream's Python object). Every copy of the
// holder's handle counts against one hold, which owns the holder's one
// handle of the graph: the graph's own count (what `require_sole_handle`
// reads) counts the holder once, until the holder has dropped every copy or
// the lease is revoked. `revoke` drops that handle at once; the holder's
// copies still point at the graph but no longer keep it alive nor count
// against it. So revoke only a lease whose holder is never used again (a
// stream that is leaked: never run nor released), since the graph may then
// be changed or freed under it. The lease itself holds nothing: once the
// holder has dropped its handles, revoking does nothing.
//
// Thread safety: `revoke` may run on any thread, also while the holder's
// copies are dropped on another.
#pragma once

#include <memory>

#include "korvane/graph/graph.hpp"

namespace korvane::graph::graph {

struct LeasedGraph;
// A handle of `graph` for a holder, and the lease that can take it back.
LeasedGraph lease_graph(std::shared_ptr<const Graph> graph);

class GraphLease {
 public:
  GraphLease() = default;

  // Drops the holder's handle of the graph, if the holder still has one.
  void revoke();

 private:
  using Hold = std::shared_ptr<const Graph>;
  friend LeasedGraph lease_graph(std::shared_ptr<const Graph> graph);

  explicit GraphLease(const std::shared_ptr<Hold>& hold) : hold_(hold) {}

  std::weak_ptr<Hold> hold_;
};

struct LeasedGraph {
  std::shared_ptr<const Graph> handle;  // for the holder
  GraphLease lease;                     // for the grantor
};

}  // namespace korvane::graph::graph
