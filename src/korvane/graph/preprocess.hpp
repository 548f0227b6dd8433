// The two implementations behind `preprocess_u64` / `preprocess_str`
// (validation of the ID columns, the ID maps and the edge pairs):
//
// - `*_serial`: the reference algorithm, one pass over the node rows and one
//   over the edge rows with every check per row in the fixed order, so its
//   first failure is the one reported.
// - `*_parallel`: a faster path for large tables that checks and resolves on
//   the worker pool. It answers either exactly the serial result or nullopt
//   ("some check failed"); the caller then runs the serial pass for the exact
//   first failure.
//
// Both keep the dense fast path: while node (edge) IDs equal their row index
// no map (set) is built.
#pragma once

#include <optional>

#include "korvane/error.hpp"
#include "korvane/graph/id_columns.hpp"
#include "korvane/graph/repo.hpp"

namespace korvane::graph::repo::detail {

inline constexpr uint64_t kMaxRow = 4294967295ULL;

// The four ID columns of a nodes and an edges table, of one key type.
template <class Column>
struct IdColumns {
  Column node_id, edge_id, src, dest;
};
using U64Columns = IdColumns<U64Column>;
using StrColumns = IdColumns<StrColumn>;

// `max_row` is the last row position that fits an internal ID (lowered by
// tests to reach the row-range checks with small tables).
Result<Preprocessed> preprocess_u64_serial(const U64Columns& columns, uint64_t max_row = kMaxRow);
std::optional<Preprocessed> preprocess_u64_parallel(const U64Columns& columns);

Result<Preprocessed> preprocess_str_serial(const StrColumns& columns, uint64_t max_row = kMaxRow);
std::optional<Preprocessed> preprocess_str_parallel(const StrColumns& columns);

}  // namespace korvane::graph::repo::detail
