// Record-batch helpers: empty batches, projection and aliasing by name,
// concatenation column by column, and the u64 cell reader.
#include "korvane/graph/typed/record_batches.hpp"

#include <optional>
#include <string>

#include <arrow/array.h>
#include <arrow/array/concatenate.h>

#include "korvane/arrow/status.hpp"
#include "korvane/arrow/type_debug.hpp"
#include "korvane/arrow/validate.hpp"
#include "korvane/graph/message.hpp"
#include "korvane/parallel.hpp"
#include "korvane/pool.hpp"
#include "korvane/text.hpp"

namespace korvane::traversal::typed {

namespace {

using graph::message;

// Arrow's structural check of a batch just assembled (lengths and types
// against the schema; no data is read), failing with `context`.
Status check_structure(const ::arrow::RecordBatch& batch, const char* context) {
  const ::arrow::Status valid = batch.Validate();
  if (!valid.ok()) return korvane::arrow::status_error(valid).context(context);
  return ok_status();
}

// Arrow's own error for a name absent from `schema`.
Error lookup_error(const ::arrow::Schema& schema, std::string_view name) {
  // The name must really be absent: Arrow answers a name that occurs exactly once with an OK
  // status, which leaves no error to wrap.
  return korvane::arrow::status_error(schema.CanReferenceFieldByName(std::string(name)));
}

// The requested columns of `batch` under their aliases. A missing name fails
// with the missing-column error of `missing_what`, or with Arrow's lookup
// error alone when that is empty; a refused batch with `build_context` over
// Arrow's message, or with the message alone when that is null.
Result<BatchPtr> present(const ::arrow::RecordBatch& batch, std::span<const PayloadField> fields,
                         std::string_view missing_what, const char* build_context) {
  ::arrow::FieldVector out_fields;
  ::arrow::ArrayVector out_columns;
  out_fields.reserve(fields.size());
  out_columns.reserve(fields.size());
  const ::arrow::Schema& schema = *batch.schema();
  // Columns come out in request order, and the first missing name ends the loop. One source column
  // may be requested under several aliases; each then points to the same array.
  for (const PayloadField& field : fields) {
    const int index = korvane::arrow::find_field(schema, field.name);
    if (index < 0) {
      return missing_what.empty() ? lookup_error(schema, field.name) : missing_column(schema, field.name, missing_what);
    }
    const auto& source = schema.field(index);
    // Type and nullability are carried over with the new name, but metadata attached to the source
    // field is not, nor is that of the schema.
    out_fields.push_back(::arrow::field(field.alias, source->type(), source->nullable()));
    // This shares the array with the source batch and copies no values.
    out_columns.push_back(batch.column(index));
  }
  auto result = ::arrow::RecordBatch::Make(::arrow::schema(std::move(out_fields)), batch.num_rows(),
                                           std::move(out_columns));
  // `Make` does not check its arguments, so a column whose length or type disagrees with the
  // schema shows up only here.
  const ::arrow::Status valid = result->Validate();
  if (!valid.ok()) {
    Error error = korvane::arrow::status_error(valid);
    if (build_context != nullptr) error.context(build_context);
    return error;
  }
  return result;
}

// Expects a row that is in range and not null, since `Value` checks neither; `read_u64` deals with
// nulls before it calls this.
template <class ArrayType>
Result<std::optional<uint64_t>> read_signed(const ::arrow::Array& column, uint64_t row, const char* type_name) {
  const auto* typed = dynamic_cast<const ArrayType*>(&column);
  if (typed == nullptr) return Error(message(type_name, " column downcast failed"));
  const int64_t value = typed->Value(static_cast<int64_t>(row));
  // Without this test the cast would wrap: -1 would come back as 18446744073709551615.
  if (value < 0) return Error(message("cannot read negative value ", std::to_string(value), " as u64"));
  return static_cast<uint64_t>(value);
}

// Needs no range test, because every unsigned width up to 64 bits fits the result. Null rows must
// be ruled out first, as for the signed reader.
template <class ArrayType>
Result<std::optional<uint64_t>> read_unsigned(const ::arrow::Array& column, uint64_t row, const char* type_name) {
  const auto* typed = dynamic_cast<const ArrayType*>(&column);
  if (typed == nullptr) return Error(message(type_name, " column downcast failed"));
  return static_cast<uint64_t>(typed->Value(static_cast<int64_t>(row)));
}

}  // namespace

Error missing_column(const ::arrow::Schema& schema, std::string_view name, std::string_view what) {
  return lookup_error(schema, name).context(message("missing ", what, " column ", text::quoted(name)));
}

Result<BatchPtr> empty_batch(uint64_t rows) {
  // With no columns to take a length from, the row count passed here is the only record of it: 5
  // rows give a batch of 5 rows and 0 columns.
  auto batch = ::arrow::RecordBatch::Make(::arrow::schema(::arrow::FieldVector{}), static_cast<int64_t>(rows),
                                          ::arrow::ArrayVector{});
  KV_TRY(check_structure(*batch, "failed to build empty payload batch"));
  return batch;
}

Result<BatchPtr> project_batch(const BatchPtr& batch, std::span<const PayloadField> fields) {
  if (fields.empty()) return empty_batch(static_cast<uint64_t>(batch->num_rows()));
  return present(*batch, fields, "payload", "failed to project payload batch");
}

Result<BatchPtr> alias_batch(BatchPtr batch, std::span<const PayloadField> fields) {
  const BatchPtr read = std::move(batch);  // released when this call ends
  // The empty name and null context keep `present` from adding its own wording, so each failure
  // carries just the one context added below.
  Result<BatchPtr> aliased = present(*read, fields, "", nullptr);
  if (!aliased.ok()) return std::move(aliased).error().context("failed to alias parquet batch");
  return aliased;
}

Result<BatchPtr> concat_batches(std::vector<BatchPtr> batches) {
  // No batches means no schema either, so the result has neither rows nor columns. A caller that
  // needs the columns of an empty table has to pass in an empty batch that carries them.
  if (batches.empty()) return empty_batch(0);
  // A single batch is handed back as it is, with no copy and no structural check.
  if (batches.size() == 1) return std::move(batches.front());
  // Held by its own pointer because `batches` is cleared before the schema is used for the result.
  const std::shared_ptr<::arrow::Schema> schema = batches.front()->schema();
  const int columns = schema->num_fields();
  // Column-major pieces, so that each column's pieces go as soon as it is joined.
  std::vector<::arrow::ArrayVector> pieces(static_cast<size_t>(columns));
  int64_t rows = 0;
  for (const BatchPtr& batch : batches) {
    // Guards the column index below. Extra columns in a later batch would be ignored, while
    // differing types make `Concatenate` fail.
    KV_CHECK(batch->num_columns() >= columns, "batches of one reader share one schema");
    for (int column = 0; column < columns; ++column) pieces[static_cast<size_t>(column)].push_back(batch->column(column));
    rows += batch->num_rows();
  }
  // Drops this function's other references to the columns; otherwise emptying a column's pieces
  // after its join would free nothing until the end.
  batches.clear();
  // Large batches join their columns at once on the worker pool; the first
  // failing column, in column order, is reported either way.
  std::vector<std::optional<::arrow::Result<std::shared_ptr<::arrow::Array>>>> joined_columns(pieces.size());
  // Each call touches only its own entry of two vectors already at full size, so calls for
  // different columns can run at once without a lock.
  const auto join_column = [&](size_t column) {
    joined_columns[column].emplace(::arrow::Concatenate(pieces[column]));
    ::arrow::ArrayVector().swap(pieces[column]);
  };
  if (columns > 1 && static_cast<size_t>(rows) >= parallel::kMinParallelItems && pool::thread_count() > 1) {
    parallel::parallel_map(pieces.size(), join_column);
  } else {
    for (size_t column = 0; column < pieces.size(); ++column) join_column(column);
  }
  ::arrow::ArrayVector joined;
  joined.reserve(static_cast<size_t>(columns));
  // Runs after every join has ended and goes in column order, so the reported error does not
  // depend on which thread finished first.
  for (auto& concatenated : joined_columns) {
    if (!concatenated->ok()) {
      return korvane::arrow::status_error(concatenated->status()).context("failed to concatenate parquet batches");
    }
    joined.push_back(std::move(*concatenated).ValueOrDie());
  }
  // The summed count is passed explicitly so that batches without columns still add up: 3 and 4
  // rows give 7.
  auto result = ::arrow::RecordBatch::Make(schema, rows, std::move(joined));
  KV_TRY(check_structure(*result, "failed to concatenate batches"));
  return result;
}

Result<std::optional<uint64_t>> read_u64(const ::arrow::Array& column, uint64_t row, std::string_view name) {
  // Tested before the type, so a null cell gives an empty optional even in a column whose type
  // would be refused below. The row must be in range.
  if (column.IsNull(static_cast<int64_t>(row))) return std::optional<uint64_t>();
  // The choice goes by the array's own type, so a dictionary-encoded column is refused even if its
  // values are integers.
  switch (column.type_id()) {
    case ::arrow::Type::INT8: return read_signed<::arrow::Int8Array>(column, row, "Int8");
    case ::arrow::Type::INT16: return read_signed<::arrow::Int16Array>(column, row, "Int16");
    case ::arrow::Type::INT32: return read_signed<::arrow::Int32Array>(column, row, "Int32");
    case ::arrow::Type::INT64: return read_signed<::arrow::Int64Array>(column, row, "Int64");
    case ::arrow::Type::UINT8: return read_unsigned<::arrow::UInt8Array>(column, row, "UInt8");
    case ::arrow::Type::UINT16: return read_unsigned<::arrow::UInt16Array>(column, row, "UInt16");
    case ::arrow::Type::UINT32: return read_unsigned<::arrow::UInt32Array>(column, row, "UInt32");
    case ::arrow::Type::UINT64: return read_unsigned<::arrow::UInt64Array>(column, row, "UInt64");
    default:
      return Error(message(text::quoted(name), " must be an integer column, got ",
                           korvane::arrow::type_debug(*column.type())));
  }
}

}  // namespace korvane::traversal::typed
