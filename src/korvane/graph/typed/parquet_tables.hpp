// Reading graph tables from Parquet files: a nodes file with a top-level
// column `id`, and an edges file with `id`, a source column (`src_id`, else
// `src`) and a destination column (`dest_id`, else `dest`), in any column
// order.
//
// - `read_parquet_tables`: both files with every column (the eager load); the
//   chosen source and destination columns are renamed `src` and `dest`, the
//   unchosen spellings left out, every other column kept in file order.
// - `read_parquet_topology`: only the ID columns: nodes `id`; edges `id`,
//   `src`, `dest` in that order; it records in the paths the identity of
//   each file as it was read.
// - `read_projected_parquet`: all rows of one file, restricted to the
//   requested columns, in request order under their aliases.
//
// Every read opens its file, parses the footer once and closes the file at
// the end; batches of 1024 rows (from several threads for a large file) are
// joined in file order into one table. A file without rows gives a
// table with the file's (projected) schema and no rows. Failures, in step
// order: "failed to open {}", "failed to read parquet metadata from {}",
// "missing parquet column {:?}", "failed to build parquet reader for {}",
// "failed to read parquet data from {}" (a page that cannot be decoded or a
// batch that fails its checks), the joining contexts of `concat_batches` and
// `alias_batch`, "edges parquet must contain 'src_id' or 'src'", "edges
// parquet must contain 'dest_id' or 'dest'". Paths are shown as given.
//
// Thread safety: the reads share nothing; any number may run at once. A call
// returns when every thread it used is done.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include <arrow/record_batch.h>
#include <arrow/type_fwd.h>

#include "korvane/error.hpp"
#include "korvane/graph/typed/parquet_paths.hpp"
#include "korvane/graph/typed/payload_field.hpp"

namespace korvane::traversal::typed {

using TablePair = std::pair<std::shared_ptr<::arrow::RecordBatch>, std::shared_ptr<::arrow::RecordBatch>>;

Result<TablePair> read_parquet_tables(const ParquetPaths& paths);
Result<TablePair> read_parquet_topology(ParquetPaths& paths);

// Files of at least this many rows are read on the worker pool, one run of
// row groups per thread at once; smaller files on the calling thread alone.
// The result is the same either way.
inline constexpr uint64_t kParallelReadRows = uint64_t{1} << 16;

Result<std::shared_ptr<::arrow::RecordBatch>> read_projected_parquet(const std::string& path,
                                                                     std::span<const PayloadField> fields,
                                                                     uint64_t parallel_rows = kParallelReadRows);

// The Arrow schema of a file, from its metadata alone.
Result<std::shared_ptr<::arrow::Schema>> parquet_schema(const std::string& path);

// One field per top-level schema field, in schema order, alias = name.
std::vector<PayloadField> all_parquet_fields(const ::arrow::Schema& schema);

}  // namespace korvane::traversal::typed
