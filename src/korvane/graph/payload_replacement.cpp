// The sole-handle check and payload replacement of a shared graph.
#include "korvane/graph/payload_replacement.hpp"

namespace korvane::graph::graph {

// The handle is taken by reference because a by-value copy would itself raise the count to 2 and
// fail the check. Weak pointers are not counted.
Status require_sole_handle(const std::shared_ptr<Graph>& graph) {
  KV_CHECK(graph != nullptr, "graph handle must not be null");
  if (graph.use_count() != 1) return Error("cannot replace payloads while a search stream is open");
  return ok_status();
}

Status replace_payloads(const std::shared_ptr<Graph>& graph, std::shared_ptr<arrow::RecordBatch> nodes,
                        std::shared_ptr<arrow::RecordBatch> edges) {
  // Must come before the dereference below.
  KV_TRY(require_sole_handle(graph));
  return graph->repo.set_payloads(std::move(nodes), std::move(edges));
}

}  // namespace korvane::graph::graph
