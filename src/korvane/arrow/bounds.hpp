// The bounds check of an Arrow array (offsets, string views, null count), run
// on every array that comes from outside before korvane reads its cells.
//
// Arrow's structural validation (`Array::Validate`) checks buffer counts and
// sizes but only the first and last offset of a variable-length array, so an
// interior offset may still point anywhere. `validate_bounds` runs that
// structural validation and then scans what reading cells relies on:
//
// - every array: a null count it states equals the number of null rows of
//   its validity bitmap (a reader that sees no nulls skips the bitmap);
// - Utf8, LargeUtf8, Binary, LargeBinary: every offset lies inside the data
//   buffer and the offsets never decrease;
// - Utf8View, BinaryView: every view of a non-null row has a length of at
//   least 0 and, when its data is not inline, names an existing data buffer
//   and lies inside it (null rows are never read, so their views may hold
//   anything);
// - List, LargeList: the offsets as above, against the child array's length,
//   then the child array itself;
// - Struct: every field array.
//
// The cells of arrays of other types are left to the structural validation;
// korvane does not read them. Bytes are not checked for UTF-8: readers treat
// string data as bytes, and every text form of a string escapes invalid
// sequences.
//
// Failures name the first bad row (counted from the array's first row) and,
// for a nested array, the path to it: "in field \"name\": in the list values:
// row 3 has offsets 4..9 outside the 6 data bytes". Large arrays are scanned
// in chunks on the worker pool.
//
// `validate_columns` runs `validate_bounds` on every column of a record batch,
// failing with "'{}' holds invalid Arrow data" (the column's name) over the
// column's failure.
//
// Pure functions over immutable data; safe from any thread.
#pragma once

#include <arrow/array.h>
#include <arrow/record_batch.h>

#include "korvane/arrow/validate.hpp"  // the namespace korvane::arrow and its note
#include "korvane/error.hpp"

namespace korvane::arrow {

Status validate_bounds(const ::arrow::Array& array);

Status validate_columns(const ::arrow::RecordBatch& batch);

}  // namespace korvane::arrow
