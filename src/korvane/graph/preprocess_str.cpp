// Preprocessing of string-keyed tables (Utf8, LargeUtf8 and Utf8View columns,
// freely mixed): null, duplicate, reference and row-range checks, the ID
// maps and the edge pairs.
//
// Each ID's bytes are copied once into one contiguous text buffer per table
// (`StrIdentity::node_text` / `edge_text`); the node map keys, `node_ids` and
// `edge_ids` are views into those buffers. Lookups of `src` / `dest` hash
// views straight into the Arrow buffers.
#include <algorithm>
#include <cstring>
#include <string>

#include <absl/container/flat_hash_set.h>

#include "korvane/graph/duplicate_check.hpp"
#include "korvane/graph/message.hpp"
#include "korvane/graph/preprocess.hpp"
#include "korvane/graph/preprocess_steps.hpp"
#include "korvane/parallel.hpp"
#include "korvane/text.hpp"

namespace korvane::graph::repo {
namespace detail {
namespace {

struct CopiedIds {
  std::unique_ptr<char[]> text;
  std::vector<std::string_view> views;  // one per row; a null row gives an empty view
};

// Copies every row's bytes of a string column into one buffer. Offset-based
// layouts are contiguous already and are copied with one memcpy; views are
// laid out row after row.
CopiedIds copy_ids(const StrColumn& column) {
  const auto rows = static_cast<size_t>(column.length);
  CopiedIds copied;
  copied.views.resize(rows);
  if (rows == 0) {
    copied.text = std::make_unique<char[]>(0);
    return copied;
  }
  if (column.layout != StrColumn::Layout::Utf8View) {
    const int64_t first = column.offsets32 ? column.offsets32[0] : column.offsets64[0];
    const int64_t last = column.offsets32 ? column.offsets32[rows] : column.offsets64[rows];
    const auto bytes = static_cast<size_t>(last - first);
    copied.text = std::make_unique_for_overwrite<char[]>(bytes);
    char* text = copied.text.get();
    auto* views = copied.views.data();
    parallel::for_chunks(bytes, 1 << 20, [&](size_t begin, size_t end) {
      std::memcpy(text + begin, column.data + first + begin, end - begin);
    });
    parallel::for_chunks(rows, 1 << 15, [&](size_t begin, size_t end) {
      for (size_t row = begin; row < end; ++row) {
        const std::string_view value = column.value(static_cast<int64_t>(row));
        views[row] = {text + (value.data() - (column.data + first)), value.size()};
      }
    });
    return copied;
  }
  // Utf8View: the start of each row in the buffer is the running sum of
  // sizes (null rows, whose views may hold anything, count as empty).
  std::vector<size_t> starts(rows + 1);
  starts[0] = 0;
  for (size_t row = 0; row < rows; ++row) {
    const bool is_null = column.is_null(static_cast<int64_t>(row));
    starts[row + 1] = starts[row] + (is_null ? 0 : static_cast<size_t>(column.views[row].size()));
  }
  copied.text = std::make_unique_for_overwrite<char[]>(starts[rows]);
  char* text = copied.text.get();
  auto* views = copied.views.data();
  parallel::for_chunks(rows, 1 << 14, [&](size_t begin, size_t end) {
    for (size_t row = begin; row < end; ++row) {
      if (starts[row + 1] == starts[row]) continue;  // empty or null: the view stays empty
      const std::string_view value = column.value(static_cast<int64_t>(row));
      std::memcpy(text + starts[row], value.data(), value.size());
      views[row] = {text + starts[row], value.size()};
    }
  });
  return copied;
}

StrIdentity make_identity(CopiedIds nodes, CopiedIds edges, absl::flat_hash_map<std::string_view, uint32_t> index) {
  StrIdentity identity;
  identity.node_text = std::move(nodes.text);
  identity.node_ids = std::move(nodes.views);
  identity.edge_text = std::move(edges.text);
  identity.edge_ids = std::move(edges.views);
  identity.node_index = std::move(index);
  return identity;
}

}  // namespace

Result<Preprocessed> preprocess_str_serial(const StrColumns& columns, uint64_t max_row) {
  const auto node_count = static_cast<size_t>(columns.node_id.length);
  const auto edge_count = static_cast<size_t>(columns.edge_id.length);

  CopiedIds nodes = copy_ids(columns.node_id);
  absl::flat_hash_map<std::string_view, uint32_t> node_index;
  node_index.reserve(node_count);
  for (size_t row = 0; row < node_count; ++row) {
    if (columns.node_id.is_null(static_cast<int64_t>(row))) {
      return null_node_id(row);
    }
    if (row > max_row) [[unlikely]] {
      return too_many_rows("node");
    }
    if (!node_index.try_emplace(nodes.views[row], static_cast<uint32_t>(row)).second) {
      return Error(message("duplicate node id ", text::quoted(nodes.views[row])));
    }
  }

  CopiedIds edges = copy_ids(columns.edge_id);
  absl::flat_hash_set<std::string_view> seen_edge_ids;
  seen_edge_ids.reserve(edge_count);
  Preprocessed result;
  result.pairs.reserve(edge_count);
  for (size_t row = 0; row < edge_count; ++row) {
    const auto at = static_cast<int64_t>(row);
    if (const char* null_column = first_null_edge_column(columns, at)) return null_edge_column(null_column, row);
    if (!seen_edge_ids.insert(edges.views[row]).second) {
      return Error(message("duplicate edge id ", text::quoted(edges.views[row])));
    }
    const std::string_view src = columns.src.value(at);
    const auto source = node_index.find(src);
    if (source == node_index.end()) return missing_ref("src", row, text::quoted(src));
    const std::string_view dest = columns.dest.value(at);
    const auto destination = node_index.find(dest);
    if (destination == node_index.end()) return missing_ref("dest", row, text::quoted(dest));
    if (row > max_row) [[unlikely]] {
      return too_many_rows("edge");
    }
    result.pairs.emplace_back(source->second, destination->second);
  }
  result.identity = make_identity(std::move(nodes), std::move(edges), std::move(node_index));
  return result;
}

std::optional<Preprocessed> preprocess_str_parallel(const StrColumns& columns) {
  const auto node_count = static_cast<size_t>(columns.node_id.length);
  const auto edge_count = static_cast<size_t>(columns.edge_id.length);
  if (!parallel_pass_applies(columns)) return std::nullopt;

  CopiedIds nodes = copy_ids(columns.node_id);
  absl::flat_hash_map<std::string_view, uint32_t> node_index;
  node_index.reserve(node_count);
  for (size_t row = 0; row < node_count; ++row) {
    if (!node_index.try_emplace(nodes.views[row], static_cast<uint32_t>(row)).second) return std::nullopt;
  }

  CopiedIds edges = copy_ids(columns.edge_id);
  const auto& edge_views = edges.views;
  if (duplicate_check::has_duplicate_str(edge_count, [&](size_t row) { return edge_views[row]; })) {
    return std::nullopt;
  }

  Preprocessed result;
  result.pairs.resize(edge_count);
  if (!resolve_pairs(columns, node_index, result.pairs.data())) return std::nullopt;
  result.identity = make_identity(std::move(nodes), std::move(edges), std::move(node_index));
  return result;
}

}  // namespace detail

Result<Preprocessed> preprocess_str(const ::arrow::RecordBatch& nodes, const ::arrow::RecordBatch& edges) {
  return detail::preprocess_tables(nodes, edges, &str_col, &detail::preprocess_str_serial,
                                   &detail::preprocess_str_parallel);
}

}  // namespace korvane::graph::repo
