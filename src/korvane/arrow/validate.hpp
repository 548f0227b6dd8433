// Column lookup and required-column checks on Arrow record batches.
//
// Every lookup of a column by name in the system goes through `find_column`
// (or `find_field`): it answers the FIRST column with exactly that name.
// Arrow's own `GetFieldIndex` / `GetColumnByName` answer "not found" when a
// name occurs twice, which is not what the system wants.
//
// Note on the namespace: `korvane::arrow` nominates Arrow's own namespace, so
// code anywhere inside `korvane` can keep writing `arrow::RecordBatch` and
// friends after including this header (the name `arrow` then finds this
// namespace first, and qualified lookup falls through to `::arrow`).
//
// Pure functions over immutable Arrow objects; safe from any thread.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include <arrow/record_batch.h>
#include <arrow/type.h>

#include "korvane/error.hpp"

namespace korvane::arrow {

using namespace ::arrow;  // NOLINT: see the note at the top of the file

// Index of the first field named `name`, or -1 when there is none.
int find_field(const ::arrow::Schema& schema, std::string_view name);

// Index of the first column named `name` in the batch, or -1.
int find_column_index(const ::arrow::RecordBatch& batch, std::string_view name);

// The first column named `name`, or nullptr when there is none.
std::shared_ptr<::arrow::Array> find_column(const ::arrow::RecordBatch& batch, std::string_view name);

// The data type of the first column named `name`; when there is none, fails
// with "Missing the '{}' column".
Result<std::shared_ptr<::arrow::DataType>> validate_field_exists(const ::arrow::RecordBatch& batch,
                                                                 std::string_view name);

// The Arrow library's display form of a data type ("int64", "string",
// "large_string", "string_view", ...), as embedded in messages.
std::string type_text(const ::arrow::DataType& type);

// True for the three UTF-8 string types: Utf8, LargeUtf8 and Utf8View.
bool is_utf8_type(const ::arrow::DataType& type);

}  // namespace korvane::arrow
