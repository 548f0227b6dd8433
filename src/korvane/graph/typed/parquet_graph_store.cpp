// The row-count and identity checks of the Parquet-backed store's files.
#include "korvane/graph/typed/parquet_graph_store.hpp"

namespace korvane::traversal::typed {

// A longer file fails just as a shorter one does, since record i must belong to row i. `kind` is
// singular: 5 rows against 4 with "node" ends in "4 nodes".
Status check_file_rows(const ParquetPayloadFile& file, uint64_t expected, const char* kind) {
  if (file.row_count() == expected) return ok_status();
  return Error(korvane::graph::message("parquet file ", file.path(), " has ", std::to_string(file.row_count()),
                                       " rows but the graph has ", std::to_string(expected), " ", kind, "s"));
}

Status check_file_identity(const ParquetPayloadFile& file, const std::optional<ParquetFileIdentity>& loaded) {
  // Equality covers size, modification time and footer hash, so a rewrite that keeps the row count
  // is still refused if one differs.
  if (!loaded.has_value() || file.identity() == *loaded) return ok_status();
  return file_changed_since_load(file.path());
}

}  // namespace korvane::traversal::typed
