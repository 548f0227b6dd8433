// Record-batch helpers of the typed payload road: cutting, renaming, joining
// and creating record batches for a list of `PayloadField`s, decoding whole
// batches into payload records, and reading one integer cell as u64.
//
// Columns are shared between batches, never copied, except where
// `concat_batches` joins arrays. Every lookup of a column by name answers the
// first column with that name.
//
// Pure functions of their arguments; safe from any thread (`concat_batches`
// returns when every thread it used is done).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include <arrow/record_batch.h>

#include "korvane/error.hpp"
#include "korvane/graph/typed/arrow_row.hpp"
#include "korvane/graph/typed/payload_field.hpp"

namespace korvane::traversal::typed {

using BatchPtr = std::shared_ptr<::arrow::RecordBatch>;

// A batch without columns holding `rows` rows (schema without fields or
// metadata). A failure carries "failed to build empty payload batch".
Result<BatchPtr> empty_batch(uint64_t rows);

// The requested columns of an in-memory table, in request order, each under
// its alias with the source field's type and nullability and no metadata
// (a name requested twice gives the column twice). No fields: `empty_batch`
// with the batch's row count. A missing column fails with "missing payload
// column {:?}" over Arrow's lookup error; building the batch with "failed to
// project payload batch".
Result<BatchPtr> project_batch(const BatchPtr& batch, std::span<const PayloadField> fields);

// The same presentation for a batch just read from a Parquet file, whose
// columns stand in the file's order. Every failure (a requested column
// absent, also from a batch without columns) carries "failed to alias parquet
// batch". The batch is released in every case.
Result<BatchPtr> alias_batch(BatchPtr batch, std::span<const PayloadField> fields);

// The rows of all batches in order, in one batch with the first batch's
// schema. No batch: 0 rows and no columns; one batch: that batch itself.
// Joining a column fails with "failed to concatenate parquet batches",
// building the result with "failed to concatenate batches". The batches must
// come from one reader (each has at least the first batch's columns); each
// column's pieces are released as soon as that column is joined. Large
// batches join their columns on the worker pool, at once.
Result<BatchPtr> concat_batches(std::vector<BatchPtr> batches);

// The cell of an integer column as u64: none for a null cell (of any type);
// "cannot read negative value {} as u64" for a negative signed value;
// "{:?} must be an integer column, got {:?}" (the column name, then the type
// in its debug spelling) for a non-integer column. `row` must lie within the
// column.
Result<std::optional<uint64_t>> read_u64(const ::arrow::Array& column, uint64_t row, std::string_view name);

// "missing {what} column {:?}" (`what` is "payload" or "parquet") over Arrow's
// own error for a name absent from `schema`.
Error missing_column(const ::arrow::Schema& schema, std::string_view name, std::string_view what);

// Every row of the batch decoded, in row order; the first error ends it.
template <DecodePayload T>
Result<std::vector<T>> decode_all(const ::arrow::RecordBatch& batch) {
  std::vector<T> records;
  const auto rows = static_cast<uint64_t>(batch.num_rows());
  records.reserve(rows);
  for (uint64_t row = 0; row < rows; ++row) {
    KV_ASSIGN_OR_RETURN(T record, T::decode(ArrowRow{batch, row}));
    records.push_back(std::move(record));
  }
  return records;
}

// Row i of the batch decoded and paired with row_numbers[i], in list order;
// the first error ends it. The batch has at least as many rows as the list.
template <DecodePayload T>
Result<std::vector<std::pair<uint64_t, T>>> decode_selected(const ::arrow::RecordBatch& batch,
                                                            std::span<const uint64_t> row_numbers) {
  KV_CHECK(static_cast<uint64_t>(batch.num_rows()) >= row_numbers.size(), "decoded batch holds every selected row");
  std::vector<std::pair<uint64_t, T>> records;
  records.reserve(row_numbers.size());
  for (size_t position = 0; position < row_numbers.size(); ++position) {
    KV_ASSIGN_OR_RETURN(T record, T::decode(ArrowRow{batch, position}));
    records.emplace_back(row_numbers[position], std::move(record));
  }
  return records;
}

}  // namespace korvane::traversal::typed
