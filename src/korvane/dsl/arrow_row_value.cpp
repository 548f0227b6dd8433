// One row of an Arrow array of any supported type as a `Value`: the generic
// reader behind list elements, struct fields and list-literal items. Lists and
// structs recurse, so nesting has no depth limit.
#include <arrow/array.h>
#include <arrow/type.h>

#include "korvane/dsl/arrow_value.hpp"
#include "korvane/dsl/arrow_value_detail.hpp"

namespace korvane::dsl::arrow_value {

namespace {

// Downcast without a run-time check: the caller must already have matched the array's type id to
// `ArrayType`, as the switch in `array_row_to_value` does. A mismatch would be undefined
// behaviour.
template <class ArrayType>
const ArrayType& as(const arrow::Array& array) {
  return static_cast<const ArrayType&>(array);
}

// The cell's elements lie between two neighbouring offsets, which index `values()` directly. With
// offsets 0, 2, 5, row 1 reads child rows 2 to 4; equal offsets give an empty list.
template <class ArrayType>
Result<Value> list_row(const arrow::Array& array, int64_t row) {
  const auto& list = as<ArrayType>(array);
  return detail::list_cell_to_value(*list.values(), list.value_offset(row), list.value_offset(row + 1));
}

}  // namespace

// List and struct cells come back here for each element or field, through `list_cell_to_value` and
// `struct_row_to_value`, so every nesting level uses stack.
Result<Value> array_row_to_value(const arrow::Array& array, uint64_t row) {
  using Kind = ColumnReader::Kind;
  // The type is recognised before the cell's validity: a null cell of an
  // unsupported type fails like any other.
  const std::optional<Kind> kind = detail::kind_of(array.type_id());
  if (!kind) return detail::unsupported_value_type(*array.type());
  // Must precede the reads below: the validity bitmap and the cell accessors are addressed without
  // a range check. It also ensures that the cast to a signed index cannot overflow.
  detail::check_row(row, array.length());
  const auto index = static_cast<int64_t>(row);
  if (detail::cell_is_null(array, index)) return Value::null();
  switch (*kind) {
    case Kind::Boolean: return Value::boolean(as<arrow::BooleanArray>(array).Value(index));
    case Kind::Int8: return Value::i64(as<arrow::Int8Array>(array).Value(index));
    case Kind::Int16: return Value::i64(as<arrow::Int16Array>(array).Value(index));
    case Kind::Int32: return Value::i64(as<arrow::Int32Array>(array).Value(index));
    case Kind::Int64: return Value::i64(as<arrow::Int64Array>(array).Value(index));
    // Unsigned cells keep their own alternative, because a UInt64 above 2^63 - 1 would not fit in
    // an i64.
    case Kind::UInt8: return Value::u64(as<arrow::UInt8Array>(array).Value(index));
    case Kind::UInt16: return Value::u64(as<arrow::UInt16Array>(array).Value(index));
    case Kind::UInt32: return Value::u64(as<arrow::UInt32Array>(array).Value(index));
    case Kind::UInt64: return Value::u64(as<arrow::UInt64Array>(array).Value(index));
    case Kind::Float32: return Value::f64(static_cast<double>(as<arrow::FloatArray>(array).Value(index)));
    case Kind::Float64: return Value::f64(as<arrow::DoubleArray>(array).Value(index));
    case Kind::Utf8: return Value::str(as<arrow::StringArray>(array).GetView(index));
    case Kind::LargeUtf8: return Value::str(as<arrow::LargeStringArray>(array).GetView(index));
    case Kind::Utf8View: return Value::str(as<arrow::StringViewArray>(array).GetView(index));
    case Kind::List: return list_row<arrow::ListArray>(array, index);
    case Kind::LargeList: return list_row<arrow::LargeListArray>(array, index);
    // The null test above has to come first, since the callee would build a structure from the
    // children of a null struct.
    case Kind::Struct: return struct_row_to_value(as<arrow::StructArray>(array), row);
  }
  programming_error("internal error: entered unreachable code: unknown column reader kind");
}

// Null cells become Null items, so item i stays row i. An empty array gives an empty list, and on
// an error the values read so far are dropped.
Result<ValueList> array_to_values(const arrow::Array& array) {
  ValueList values;
  values.reserve(static_cast<size_t>(array.length()));
  for (int64_t row = 0; row < array.length(); ++row) {
    KV_ASSIGN_OR_RETURN(Value value, array_row_to_value(array, static_cast<uint64_t>(row)));
    values.push_back(std::move(value));
  }
  return values;
}

Result<Value> struct_row_to_value(const arrow::StructArray& array, uint64_t row) {
  detail::check_row(row, array.length());
  const auto& type = static_cast<const arrow::StructType&>(*array.type());
  StructFields fields;
  fields.reserve(static_cast<size_t>(type.num_fields()));
  for (int position = 0; position < type.num_fields(); ++position) {
    // field() is the child adjusted to the struct's own offset and length.
    const std::shared_ptr<arrow::Array> child = array.field(position);
    // One field of an unsupported type fails the whole struct, even where that field's cell is
    // null.
    KV_ASSIGN_OR_RETURN(Value value, array_row_to_value(*child, row));
    fields.emplace_back(type.field(position)->name(), std::move(value));
  }
  return Value::structure(std::move(fields));
}

}  // namespace korvane::dsl::arrow_value
