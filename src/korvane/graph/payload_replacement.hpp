// Replacing the payload tables of a shared graph. The graph is shared through
// reference-counted handles; its tables may only be replaced while the
// caller's handle is the only one, so that no other holder reads a table
// while it is swapped.
//
// Thread safety: call on the thread that owns the caller's handle; other
// handles may only be released (never copied) meanwhile.
#pragma once

#include <memory>

#include <arrow/record_batch.h>

#include "korvane/error.hpp"
#include "korvane/graph/graph.hpp"

namespace korvane::graph::graph {

// Fails with "cannot replace payloads while a search stream is open" unless
// `graph` is the only handle of its graph.
Status require_sole_handle(const std::shared_ptr<Graph>& graph);

// `require_sole_handle`, then `Repo::set_payloads`; on any failure the graph
// is unchanged.
Status replace_payloads(const std::shared_ptr<Graph>& graph, std::shared_ptr<arrow::RecordBatch> nodes,
                        std::shared_ptr<arrow::RecordBatch> edges);

}  // namespace korvane::graph::graph
