// `ParquetPayloadFile`: one Parquet file of a lazily loaded graph, opened once
// with its footer parsed once, then read any number of times for a set of
// rows and columns (`read_selected`, and `read_many`, which decodes the rows
// into payload records).
//
// A read touches only the row groups that hold requested rows and only the
// requested top-level columns. The Parquet reader of this Arrow release
// cannot skip rows inside a row group, so the selected groups are decoded
// batch by batch (up to the batch holding the last requested row) and the
// requested rows are gathered from each batch with Arrow's `Take`.
//
// A read checks that the open file still has the size and modification time
// it was opened with, before it reads and again after, so that a file
// rewritten in place while it is open (as between two batches of a stream,
// or during the read itself) is refused rather than read.
//
// Four counters describe the reads: `read_calls` (reads that reached the
// file), `requested_rows`, `selected_rows` (the rows of the selected row
// groups) and `row_groups` (selected groups). They are raised before the
// file is touched, so a read that fails later is still counted, and they
// only grow.
//
// Thread safety: reads may run from any thread, also at the same time; each
// works on its own duplicate of the descriptor. The counters are atomic and
// may be read at any time.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "korvane/error.hpp"
#include "korvane/graph/typed/parquet_footer.hpp"
#include "korvane/graph/typed/payload_field.hpp"
#include "korvane/graph/typed/record_batches.hpp"

namespace korvane::traversal::typed {

struct PayloadReadCounters {
  uint64_t read_calls = 0;
  uint64_t requested_rows = 0;
  uint64_t selected_rows = 0;
  uint64_t row_groups = 0;
};

class ParquetPayloadFile {
 public:
  // Opens the file and loads its metadata ("failed to open {}", "failed to
  // read parquet metadata from {}").
  static Result<std::unique_ptr<ParquetPayloadFile>> open(std::string path);

  ParquetPayloadFile(const ParquetPayloadFile&) = delete;
  ParquetPayloadFile& operator=(const ParquetPayloadFile&) = delete;

  const std::string& path() const { return footer_.path(); }
  // What the file was when it was opened.
  const ParquetFileIdentity& identity() const { return footer_.identity(); }
  // Entry i is the file row at which row group i starts; the last entry is
  // the file's row count.
  const std::vector<uint64_t>& row_group_offsets() const { return row_group_offsets_; }
  uint64_t row_count() const { return row_group_offsets_.back(); }
  PayloadReadCounters counters() const;

  // One row per entry of `rows` (strictly ascending file rows), in that order,
  // and one column per field, in field order under its alias. Failures: "row
  // {} is out of range for {}" (nothing counted), then, after counting, "failed
  // to clone file handle for {}", "parquet file {} changed since the graph was
  // loaded" (see above; after the read it replaces any other outcome),
  // "missing parquet column {:?}", "failed to build parquet reader for {}",
  // "failed to read parquet data from {}" (a page that cannot be decoded or a
  // batch that fails its checks), "selected {} rows from {} but parquet
  // reader returned {}". No fields: a batch of as many rows without columns,
  // with the file untouched and nothing counted.
  Result<BatchPtr> read_selected(std::span<const PayloadField> fields, std::span<const uint64_t> rows) const;

 private:
  explicit ParquetPayloadFile(ParquetFooter footer);

  // "parquet file {} changed since the graph was loaded" unless the open file
  // still has the size and modification time it was opened with.
  Status check_unchanged() const;
  // The rows at `positions` within `groups` read one after another, from
  // `file`, one column per field under its alias.
  Result<BatchPtr> read_groups(std::shared_ptr<::arrow::io::RandomAccessFile> file,
                               std::span<const PayloadField> fields, const std::vector<int>& groups,
                               const std::vector<uint64_t>& positions) const;

  ParquetFooter footer_;
  std::vector<uint64_t> row_group_offsets_;
  mutable std::atomic<uint64_t> read_calls_{0};
  mutable std::atomic<uint64_t> requested_rows_{0};
  mutable std::atomic<uint64_t> selected_rows_{0};
  mutable std::atomic<uint64_t> row_groups_{0};
};

// "parquet file {} changed since the graph was loaded": the file at `path`
// is no longer the one the graph's topology was read from.
Error file_changed_since_load(const std::string& path);

// The records of `rows` (strictly ascending file rows) paired with their row
// numbers, in order. No rows: an empty list with no read and nothing counted.
template <DecodePayload T>
Result<std::vector<std::pair<uint64_t, T>>> read_many(const ParquetPayloadFile& file,
                                                      std::span<const PayloadField> fields,
                                                      std::span<const uint64_t> rows) {
  if (rows.empty()) return std::vector<std::pair<uint64_t, T>>();
  KV_ASSIGN_OR_RETURN(BatchPtr batch, file.read_selected(fields, rows));
  return decode_selected<T>(*batch, rows);
}

}  // namespace korvane::traversal::typed
