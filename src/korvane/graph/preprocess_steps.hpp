// The steps that preprocessing of u64-keyed and of string-keyed tables
// shares: reading the four ID columns and choosing between the parallel and
// the serial pass, the per-row checks of the serial pass and their messages,
// and the parallel pass's precondition and resolution of edge endpoints
// through a node map. The key type's own work (ID maps, dense fast path, the
// text buffers) stays in preprocess_u64.cpp / preprocess_str.cpp.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

#include <arrow/record_batch.h>

#include "korvane/error.hpp"
#include "korvane/graph/preprocess.hpp"
#include "korvane/parallel.hpp"

namespace korvane::graph::repo::detail {

// "nodes row {} has null id".
Error null_node_id(size_t row);
// "edges row {} has null {}", `what` being "id", "src" or "dest".
Error null_edge_column(const char* what, size_t row);
// "edge row {} references missing {} {}", `shown_id` being the ID as messages
// show it (a number in decimal, a string quoted).
Error missing_ref(const char* what, size_t row, std::string_view shown_id);
// "too many {}s for u32 internal IDs" over the integer-conversion failure.
Error too_many_rows(const char* what);

// The first of an edge row's id, src and dest that is null, by column name;
// nullptr when none is.
template <class Column>
const char* first_null_edge_column(const IdColumns<Column>& columns, int64_t row) {
  if (columns.edge_id.is_null(row)) return "id";
  if (columns.src.is_null(row)) return "src";
  if (columns.dest.is_null(row)) return "dest";
  return nullptr;
}

// Whether the parallel pass can succeed at all: every row fits an internal
// ID and no ID column holds a null (the serial pass reports those).
template <class Column>
bool parallel_pass_applies(const IdColumns<Column>& columns) {
  const auto node_count = static_cast<size_t>(columns.node_id.length);
  const auto edge_count = static_cast<size_t>(columns.edge_id.length);
  if (node_count > kMaxRow || edge_count >= kMaxRow) return false;
  return !(columns.node_id.has_nulls() || columns.edge_id.has_nulls() || columns.src.has_nulls() ||
           columns.dest.has_nulls());
}

// Resolves every edge row's src and dest through `index` (node ID -> internal
// ID) on the pool, writing pairs[row]; false when any endpoint is missing.
template <class Column, class Index>
bool resolve_pairs(const IdColumns<Column>& columns, const Index& index, std::pair<uint32_t, uint32_t>* pairs) {
  const Column& srcs = columns.src;
  const Column& dests = columns.dest;
  std::atomic<bool> missing{false};
  parallel::for_chunks(static_cast<size_t>(columns.edge_id.length), 1 << 13, [&](size_t begin, size_t end) {
    for (size_t row = begin; row < end; ++row) {
      const auto at = static_cast<int64_t>(row);
      const auto source = index.find(srcs.value(at));
      const auto destination = index.find(dests.value(at));
      if (source == index.end() || destination == index.end()) {
        missing.store(true, std::memory_order_relaxed);
        return;
      }
      pairs[row] = {source->second, destination->second};
    }
  });
  return !missing.load();
}

// Preprocessing of one key type: reads the columns nodes.id, edges.id,
// edges.src and edges.dest with `read_column` (the first failure is
// returned); large tables try the parallel pass first, and the serial pass
// runs when that is not tried or does not answer.
template <class Column>
Result<Preprocessed> preprocess_tables(const ::arrow::RecordBatch& nodes, const ::arrow::RecordBatch& edges,
                                       Result<Column> (*read_column)(const ::arrow::RecordBatch&, std::string_view),
                                       Result<Preprocessed> (*serial_pass)(const IdColumns<Column>&, uint64_t),
                                       std::optional<Preprocessed> (*parallel_pass)(const IdColumns<Column>&)) {
  IdColumns<Column> columns;
  KV_ASSIGN_OR_RETURN(columns.node_id, read_column(nodes, "id"));
  KV_ASSIGN_OR_RETURN(columns.edge_id, read_column(edges, "id"));
  KV_ASSIGN_OR_RETURN(columns.src, read_column(edges, "src"));
  KV_ASSIGN_OR_RETURN(columns.dest, read_column(edges, "dest"));
  if (static_cast<size_t>(columns.node_id.length + columns.edge_id.length) >= parallel::kMinParallelItems) {
    if (auto fast = parallel_pass(columns)) {
      return std::move(*fast);
    }
  }
  return serial_pass(columns, kMaxRow);
}

}  // namespace korvane::graph::repo::detail
