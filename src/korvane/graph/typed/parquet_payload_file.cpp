// Selected reads of payload rows: row groups and positions from the kept
// row-group offsets, the counters, then a projected read of the selected
// groups gathered down to the requested rows.
#include "korvane/graph/typed/parquet_payload_file.hpp"

#include <string>

#include <arrow/array/builder_primitive.h>
#include <arrow/compute/api_vector.h>
#include <arrow/datum.h>

#include "korvane/arrow/status.hpp"
#include "korvane/graph/message.hpp"

namespace korvane::traversal::typed {

namespace {

using graph::message;

// Where the requested rows lie: the selected row groups (ascending,
// distinct), each requested row's position within the selected groups read
// one after another, and the number of rows those groups hold.
struct Selection {
  std::vector<int> groups;
  std::vector<uint64_t> positions;
  uint64_t rows = 0;
};

Selection select_rows(const std::vector<uint64_t>& offsets, std::span<const uint64_t> rows) {
  Selection selection;
  selection.positions.reserve(rows.size());
  size_t group = 0;
  uint64_t group_start_in_selection = 0;
  for (const uint64_t row : rows) {
    // The last group starting at or before the row (empty groups never hold it).
    while (offsets[group + 1] <= row) ++group;
    if (selection.groups.empty() || selection.groups.back() != static_cast<int>(group)) {
      group_start_in_selection = selection.rows;
      selection.groups.push_back(static_cast<int>(group));
      selection.rows += offsets[group + 1] - offsets[group];
    }
    selection.positions.push_back(group_start_in_selection + (row - offsets[group]));
  }
  return selection;
}

// The rows of `batch` (which starts at `batch_start` within the selection)
// whose positions lie in it, taken from `positions[next]` on; advances `next`.
Result<BatchPtr> gather(const BatchPtr& batch, uint64_t batch_start, const std::vector<uint64_t>& positions,
                        size_t& next) {
  const uint64_t batch_end = batch_start + static_cast<uint64_t>(batch->num_rows());
  ::arrow::Int64Builder indices;
  while (next < positions.size() && positions[next] < batch_end) {
    KV_TRY(korvane::arrow::from_status(indices.Append(static_cast<int64_t>(positions[next] - batch_start))));
    ++next;
  }
  if (indices.length() == 0) return BatchPtr();
  KV_ASSIGN_OR_RETURN(auto index_array, korvane::arrow::from_result(indices.Finish()));
  KV_ASSIGN_OR_RETURN(::arrow::Datum taken,
                      korvane::arrow::from_result(::arrow::compute::Take(
                          ::arrow::Datum(batch), ::arrow::Datum(index_array), ::arrow::compute::TakeOptions::NoBoundsCheck())));
  return taken.record_batch();
}

}  // namespace

Error file_changed_since_load(const std::string& path) {
  return Error(message("parquet file ", path, " changed since the graph was loaded"));
}

Result<std::unique_ptr<ParquetPayloadFile>> ParquetPayloadFile::open(std::string path) {
  KV_ASSIGN_OR_RETURN(ParquetFooter footer, ParquetFooter::open(std::move(path)));
  return std::unique_ptr<ParquetPayloadFile>(new ParquetPayloadFile(std::move(footer)));
}

ParquetPayloadFile::ParquetPayloadFile(ParquetFooter footer) : footer_(std::move(footer)) {
  const std::vector<uint64_t> sizes = footer_.row_group_sizes();
  row_group_offsets_.reserve(sizes.size() + 1);
  row_group_offsets_.push_back(0);
  for (const uint64_t size : sizes) row_group_offsets_.push_back(row_group_offsets_.back() + size);
}

PayloadReadCounters ParquetPayloadFile::counters() const {
  return PayloadReadCounters{read_calls_.load(std::memory_order_relaxed),
                             requested_rows_.load(std::memory_order_relaxed),
                             selected_rows_.load(std::memory_order_relaxed),
                             row_groups_.load(std::memory_order_relaxed)};
}

Result<BatchPtr> ParquetPayloadFile::read_selected(std::span<const PayloadField> fields,
                                                   std::span<const uint64_t> rows) const {
  if (!rows.empty() && rows.back() >= row_count()) {
    return Error(message("row ", std::to_string(rows.back()), " is out of range for ", path()));
  }
  const Selection selection = select_rows(row_group_offsets_, rows);
  if (fields.empty()) return empty_batch(rows.size());

  read_calls_.fetch_add(1, std::memory_order_relaxed);
  requested_rows_.fetch_add(rows.size(), std::memory_order_relaxed);
  selected_rows_.fetch_add(selection.rows, std::memory_order_relaxed);
  row_groups_.fetch_add(selection.groups.size(), std::memory_order_relaxed);

  KV_ASSIGN_OR_RETURN(auto file, footer_.duplicate());
  if (rows.empty()) return empty_batch(0);
  KV_TRY(check_unchanged());
  Result<BatchPtr> read = read_groups(std::move(file), fields, selection.groups, selection.positions);
  // A rewrite in place that overlapped the read may have been decoded, or may
  // have made the read fail: either way the file is refused. A write updates
  // the modification time before it copies its data, so a write still under
  // way when the read ends is seen here.
  KV_TRY(check_unchanged());
  return read;
}

Status ParquetPayloadFile::check_unchanged() const {
  KV_ASSIGN_OR_RETURN_CONTEXT(const bool unchanged, footer_.unchanged_since_open(),
                              message("failed to read parquet data from ", path()));
  if (!unchanged) return file_changed_since_load(path());
  return ok_status();
}

Result<BatchPtr> ParquetPayloadFile::read_groups(std::shared_ptr<::arrow::io::RandomAccessFile> file,
                                                 std::span<const PayloadField> fields,
                                                 const std::vector<int>& groups,
                                                 const std::vector<uint64_t>& positions) const {
  std::vector<int> roots;
  roots.reserve(fields.size());
  for (const PayloadField& field : fields) {
    KV_ASSIGN_OR_RETURN(const int root, footer_.root_column(field.name));
    roots.push_back(root);
  }
  KV_ASSIGN_OR_RETURN(ParquetBatchReader reader, footer_.reader(std::move(file), groups, roots));

  std::vector<BatchPtr> pieces;
  uint64_t batch_start = 0;
  size_t next_position = 0;
  while (next_position < positions.size()) {
    KV_ASSIGN_OR_RETURN(BatchPtr batch, reader.next());
    if (batch == nullptr) break;
    KV_ASSIGN_OR_RETURN(BatchPtr piece, gather(batch, batch_start, positions, next_position));
    if (piece != nullptr) pieces.push_back(std::move(piece));
    batch_start += static_cast<uint64_t>(batch->num_rows());
  }
  KV_ASSIGN_OR_RETURN(BatchPtr joined, concat_batches(std::move(pieces)));
  if (static_cast<uint64_t>(joined->num_rows()) != positions.size()) {
    return Error(message("selected ", std::to_string(positions.size()), " rows from ", path(),
                         " but parquet reader returned ", std::to_string(joined->num_rows())));
  }
  return alias_batch(std::move(joined), fields);
}

}  // namespace korvane::traversal::typed
