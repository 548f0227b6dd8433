// The expression language's only contact with Arrow data.
//
// - `ColumnReader`: a typed read handle on one payload column. It is bound
//   once by name (the column is looked up and its type checked), then read row
//   by row through a switch on its alternative over raw buffer pointers taken
//   at binding time. Copies share the column's buffers.
// - `ColumnReader::eval_scalar_literal`: the comparison fast path, deciding
//   "cell <op> literal" (or "literal <op> cell") from the buffers in place,
//   without building the cell's `Value` and without allocating. Its outcomes
//   are exactly those of `value()` followed by the generic comparison of
//   `ops::scalar::eval`.
// - `ColumnReader::eval_string_literal`: the string-predicate fast path, a
//   string cell tested against a literal pattern (contains, starts with, ends
//   with) in place; its outcomes are those of `value()` followed by
//   `ops::string::eval`.
// - `array_row_to_value` and companions: one row of any supported Arrow array
//   as a `Value` (list elements, struct fields, list-literal items).
// - `ipc_list_literal_to_value`: a list literal of the expression JSON, carried
//   as the bytes of an Arrow IPC stream with one column, as a `List` value.
//
// Supported Arrow types: Boolean, Int8..Int64, UInt8..UInt64, Float32,
// Float64, Utf8, LargeUtf8, Utf8View, List, LargeList and Struct. Every other
// type is refused, at binding for a column and at reading for a nested array.
//
// Arrow types appear in messages in the debug spelling of `arrow_type_debug`:
// simple types by CamelCase name (Null, Float16, Date32, Binary, Utf8View,
// ...), parameterised types as the name with their parameters in parentheses:
//   Decimal128(10, 2)              FixedSizeBinary(16)
//   Timestamp(Millisecond, None)   Timestamp(Microsecond, Some("UTC"))
//   Time32(Second)                 Duration(Nanosecond)
//   Interval(MonthDayNano)         List(Int64), LargeList(Utf8), ListView(Int64)
//   FixedSizeList(Int64, 3)        Map(Utf8, Int64)
//   Dictionary(Int32, Utf8)        RunEndEncoded(Int32, Utf8)
//   Struct("a": Int64, "b": Utf8)  SparseUnion("a": Int64) / DenseUnion(...)
//   Extension("name", Storage)
//
// Thread safety: a `ColumnReader` is immutable; any number of threads may read
// and copy it at once. The functions are pure. A reader keeps the column's
// array alive; the `Value`s it returns own their data and never refer to
// Arrow buffers.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <arrow/type_fwd.h>

#include "korvane/arrow/type_debug.hpp"
#include "korvane/dsl/ops/scalar.hpp"
#include "korvane/dsl/ops/string.hpp"
#include "korvane/dsl/value.hpp"
#include "korvane/error.hpp"

namespace korvane::dsl::arrow_value {

class ColumnReader {  // cheap to copy: shares the column's buffers
 public:
  enum class Kind : uint8_t {
    Boolean,
    Int8,
    Int16,
    Int32,
    Int64,
    UInt8,
    UInt16,
    UInt32,
    UInt64,
    Float32,
    Float64,
    Utf8,
    LargeUtf8,
    Utf8View,
    List,
    LargeList,
    Struct,
  };

  // Binds the FIRST column named `name` (exact comparison). Fails with
  // "column {:?} is missing", "column {:?} does not match its Arrow type" or
  // "unsupported DSL column type for {:?}: {:?}". Only the column's own type
  // is checked; unsupported element or field types of a list or struct column
  // fail when such a cell is read.
  static Result<ColumnReader> bind(const arrow::RecordBatch& batch, std::string_view name);

  Kind kind() const noexcept { return kind_; }
  // The number of rows of the column.
  int64_t length() const noexcept { return length_; }

  // The cell at `row` (which must be below length(); a row outside the column
  // is a programming error). Null cells read as Null. Scalar cells never fail;
  // list and struct cells fail with "unsupported list/struct value type: {:?}"
  // when they hold an element or field of an unsupported type.
  Result<Value> value(uint64_t row) const;

  // The comparison `op` (Eq, NotEq, Lt, LtEq, Gt, GtEq) between the cell at
  // `row` and `literal`, the cell on the left unless `literal_first`.
  // std::nullopt = not applicable (list and struct readers; the caller uses
  // the generic comparison). Any other op is a programming error.
  std::optional<Result<Value>> eval_scalar_literal(uint64_t row, ops::ScalarOp op, const Value& literal,
                                                   bool literal_first) const;

  // The string predicate `op` of the cell at `row` with the literal
  // `pattern`: Null when either is Null, else Bool. std::nullopt = not
  // applicable (a reader that is not a string reader, or a pattern that is
  // neither Str nor Null; the caller uses the generic path). Never
  // allocates.
  std::optional<Value> eval_string_literal(uint64_t row, ops::StringOp op, const Value& pattern) const noexcept;

  // In-place cell access for compiled kernels; `row` must be below length()
  // (unchecked). Whether the cell is null, and the bytes of a string cell
  // (Utf8, LargeUtf8 and Utf8View readers; empty for the others), valid
  // while the reader or a copy of it lives.
  bool is_null(uint64_t row) const noexcept;
  std::string_view string_at(uint64_t row) const noexcept;
  // The buffers behind the cells, valid while the reader or a copy of it
  // lives: the validity bitmap (nullptr when the column has none), the
  // values (fixed-width cells, already at the array's offset; for Boolean
  // the value bitmap; the offsets or views of strings and lists), and the
  // array's offset, at which both bitmaps start.
  const uint8_t* validity() const noexcept { return validity_; }
  const void* values() const noexcept { return values_; }
  int64_t bit_offset() const noexcept { return bit_offset_; }

 private:
  ColumnReader() = default;

  Kind kind_ = Kind::Boolean;
  int64_t length_ = 0;
  // Offset of the array into its buffers, for the bitmaps (validity and the
  // Boolean values), which are addressed by bit.
  int64_t bit_offset_ = 0;
  // Validity bitmap (unadjusted; nullptr when the column has none).
  const uint8_t* validity_ = nullptr;
  // Fixed-width values (already adjusted by the offset), the Boolean value
  // bitmap (unadjusted), the offsets of Utf8/LargeUtf8/List/LargeList
  // (adjusted) or the views of Utf8View (adjusted).
  const void* values_ = nullptr;
  // Character data of Utf8 and LargeUtf8.
  const uint8_t* chars_ = nullptr;
  // Data buffers of Utf8View, indexed by a view's buffer index (the buffer
  // list of the array, from its third entry on).
  const std::shared_ptr<arrow::Buffer>* view_buffers_ = nullptr;
  // The child array of List and LargeList.
  const arrow::Array* list_child_ = nullptr;
  // The field arrays of Struct, adjusted to the column's offset.
  std::shared_ptr<const std::vector<std::shared_ptr<arrow::Array>>> struct_children_;
  // Owns everything the raw pointers above point into.
  std::shared_ptr<arrow::Array> array_;
};

// One row of `array` as a Value: the array's kind is recognised in the order
// of `ColumnReader::Kind`; a null cell is Null; lists and structs are read
// recursively. Any other Arrow type fails with
// "unsupported list/struct value type: {:?}".
Result<Value> array_row_to_value(const arrow::Array& array, uint64_t row);

// Rows 0 .. length-1 of `array` in order; stops at the first error.
Result<ValueList> array_to_values(const arrow::Array& array);

// The fields of the struct at `row` in declared order, each read with
// `array_row_to_value`. The struct's own validity is not consulted.
Result<Value> struct_row_to_value(const arrow::StructArray& array, uint64_t row);

// A list literal carried as an Arrow IPC stream: the rows of the single column
// of the first batch, as a List. Fails with "Polars Arrow IPC list literal is
// empty", "Polars Arrow IPC list literal expected one column, got {} columns",
// or Arrow's error under "invalid Polars Arrow IPC list literal" (opening) or
// "invalid Polars Arrow IPC list literal batch" (reading and validating the
// batch; a buffer off the format's 8-byte grid fails there with "record batch
// buffers are not 8-byte aligned").
Result<Value> ipc_list_literal_to_value(std::span<const uint8_t> bytes);

// The debug spelling of an Arrow type used in messages: Float16, Date32, ...
inline std::string arrow_type_debug(const arrow::DataType& type) { return korvane::arrow::type_debug(type); }

}  // namespace korvane::dsl::arrow_value

namespace korvane::dsl {
using arrow_value::ColumnReader;
}  // namespace korvane::dsl
