// Preprocessing of u64-keyed tables: null, duplicate, reference and row-range
// checks, the ID maps (or the dense identity) and the edge pairs.
//
// Dense fast path: node IDs that equal their row index need no map; the map
// is built from the dense prefix only when a first non-dense ID appears (and,
// for a graph whose edges turn out non-dense, at the end). Edge IDs likewise:
// while they equal their row index no set is kept; after the first non-dense
// edge ID the set holds only the later IDs, and the dense prefix [0, p) is
// checked by comparison.
#include <algorithm>
#include <atomic>
#include <numeric>
#include <string>

#include <absl/container/flat_hash_set.h>

#include "korvane/graph/duplicate_check.hpp"
#include "korvane/graph/message.hpp"
#include "korvane/graph/preprocess.hpp"
#include "korvane/graph/preprocess_steps.hpp"
#include "korvane/parallel.hpp"

namespace korvane::graph::repo {
namespace detail {
namespace {

// The node map of a dense node table: ID k at row k.
void fill_dense_nodes(U64Identity& identity, size_t count) {
  identity.node_index.reserve(count);
  identity.node_ids.resize(count);
  for (size_t row = 0; row < count; ++row) {
    identity.node_index.emplace(row, static_cast<uint32_t>(row));
    identity.node_ids[row] = row;
  }
}

Identity finish_identity(U64Identity identity, bool nodes_dense, bool edges_dense, size_t node_count,
                         size_t edge_count) {
  if (nodes_dense && edges_dense) {
    return DenseIdentity{node_count, edge_count};
  }
  if (nodes_dense) {
    fill_dense_nodes(identity, node_count);
  }
  if (edges_dense) {
    identity.edge_ids.resize(edge_count);
    std::iota(identity.edge_ids.begin(), identity.edge_ids.end(), uint64_t{0});
  }
  return identity;
}

// True when values[k] == k for every k in [0, count).
bool all_dense(const uint64_t* values, size_t count) {
  std::atomic<bool> dense{true};
  parallel::for_chunks(count, 1 << 16, [&](size_t begin, size_t end) {
    if (!dense.load(std::memory_order_relaxed)) return;
    for (size_t row = begin; row < end; ++row) {
      if (values[row] != row) {
        dense.store(false, std::memory_order_relaxed);
        return;
      }
    }
  });
  return dense.load();
}

// The edge pairs of a dense node table (node ID = internal ID) on the pool;
// false when an endpoint is not below `node_count`.
bool resolve_dense_pairs(const U64Columns& columns, size_t node_count, std::pair<uint32_t, uint32_t>* pairs) {
  const uint64_t* srcs = columns.src.values;
  const uint64_t* dests = columns.dest.values;
  std::atomic<bool> missing{false};
  parallel::for_chunks(static_cast<size_t>(columns.edge_id.length), 1 << 15, [&](size_t begin, size_t end) {
    bool chunk_missing = false;
    for (size_t row = begin; row < end; ++row) {
      const uint64_t src = srcs[row];
      const uint64_t dest = dests[row];
      chunk_missing |= (src >= node_count) | (dest >= node_count);
      pairs[row] = {static_cast<uint32_t>(src), static_cast<uint32_t>(dest)};
    }
    if (chunk_missing) missing.store(true, std::memory_order_relaxed);
  });
  return !missing.load();
}

}  // namespace

Result<Preprocessed> preprocess_u64_serial(const U64Columns& columns, uint64_t max_row) {
  const auto node_count = static_cast<size_t>(columns.node_id.length);
  const auto edge_count = static_cast<size_t>(columns.edge_id.length);

  U64Identity identity;
  bool nodes_dense = true;
  for (size_t row = 0; row < node_count; ++row) {
    if (columns.node_id.is_null(static_cast<int64_t>(row))) {
      return null_node_id(row);
    }
    if (row > max_row) [[unlikely]] {
      return too_many_rows("node");
    }
    const uint64_t id = columns.node_id.value(static_cast<int64_t>(row));
    if (nodes_dense) {
      if (id == row) continue;
      nodes_dense = false;
      identity.node_index.reserve(node_count);
      identity.node_ids.reserve(node_count);
      for (size_t prefix = 0; prefix < row; ++prefix) {
        identity.node_index.emplace(prefix, static_cast<uint32_t>(prefix));
        identity.node_ids.push_back(prefix);
      }
    }
    if (!identity.node_index.try_emplace(id, static_cast<uint32_t>(row)).second) {
      return Error(message("duplicate node id ", std::to_string(id)));
    }
    identity.node_ids.push_back(id);
  }

  const auto resolve = [&](uint64_t id) -> std::optional<uint32_t> {
    if (nodes_dense) {
      if (id < node_count) return static_cast<uint32_t>(id);
      return std::nullopt;
    }
    const auto found = identity.node_index.find(id);
    if (found == identity.node_index.end()) return std::nullopt;
    return found->second;
  };

  Preprocessed result;
  result.pairs.reserve(edge_count);
  bool edges_dense = true;
  uint64_t dense_prefix = 0;  // edge IDs [0, dense_prefix) are taken once the edges turn non-dense
  absl::flat_hash_set<uint64_t> later_edge_ids;
  for (size_t row = 0; row < edge_count; ++row) {
    const auto at = static_cast<int64_t>(row);
    if (const char* null_column = first_null_edge_column(columns, at)) return null_edge_column(null_column, row);
    const uint64_t id = columns.edge_id.value(at);
    if (edges_dense && id != row) {
      edges_dense = false;
      dense_prefix = row;
      later_edge_ids.reserve(edge_count - row);
      identity.edge_ids.reserve(edge_count);
      for (size_t prefix = 0; prefix < row; ++prefix) identity.edge_ids.push_back(prefix);
    }
    if (!edges_dense && (id < dense_prefix || !later_edge_ids.insert(id).second)) {
      return Error(message("duplicate edge id ", std::to_string(id)));
    }
    const uint64_t src = columns.src.value(at);
    const auto source = resolve(src);
    if (!source) return missing_ref("src", row, std::to_string(src));
    const uint64_t dest = columns.dest.value(at);
    const auto destination = resolve(dest);
    if (!destination) return missing_ref("dest", row, std::to_string(dest));
    if (row > max_row) [[unlikely]] {
      return too_many_rows("edge");
    }
    if (!edges_dense) identity.edge_ids.push_back(id);
    result.pairs.emplace_back(*source, *destination);
  }
  result.identity = finish_identity(std::move(identity), nodes_dense, edges_dense, node_count, edge_count);
  return result;
}

std::optional<Preprocessed> preprocess_u64_parallel(const U64Columns& columns) {
  const auto node_count = static_cast<size_t>(columns.node_id.length);
  const auto edge_count = static_cast<size_t>(columns.edge_id.length);
  if (!parallel_pass_applies(columns)) return std::nullopt;

  U64Identity identity;
  const bool nodes_dense = all_dense(columns.node_id.values, node_count);
  if (!nodes_dense) {
    identity.node_index.reserve(node_count);
    for (size_t row = 0; row < node_count; ++row) {
      if (!identity.node_index.try_emplace(columns.node_id.values[row], static_cast<uint32_t>(row)).second) {
        return std::nullopt;
      }
    }
    identity.node_ids.assign(columns.node_id.values, columns.node_id.values + node_count);
  }

  const bool edges_dense = all_dense(columns.edge_id.values, edge_count);
  if (!edges_dense) {
    if (duplicate_check::has_duplicate_u64(columns.edge_id.values, edge_count)) return std::nullopt;
    identity.edge_ids.assign(columns.edge_id.values, columns.edge_id.values + edge_count);
  }

  Preprocessed result;
  result.pairs.resize(edge_count);
  const bool resolved = nodes_dense ? resolve_dense_pairs(columns, node_count, result.pairs.data())
                                    : resolve_pairs(columns, identity.node_index, result.pairs.data());
  if (!resolved) return std::nullopt;
  result.identity = finish_identity(std::move(identity), nodes_dense, edges_dense, node_count, edge_count);
  return result;
}

}  // namespace detail

Result<Preprocessed> preprocess_u64(const ::arrow::RecordBatch& nodes, const ::arrow::RecordBatch& edges) {
  return detail::preprocess_tables(nodes, edges, &u64_col, &detail::preprocess_u64_serial,
                                   &detail::preprocess_u64_parallel);
}

}  // namespace korvane::graph::repo
