// Internal helpers shared by the files of `dsl::arrow_value`: the alternative
// for an Arrow type id, bit tests, the row-range check, and the reading of one
// list cell's elements and one struct cell's fields. Only the module's own
// files include this header.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <arrow/array.h>
#include <arrow/type.h>

#include "korvane/dsl/arrow_value.hpp"

namespace korvane::dsl::arrow_value::detail {

// The alternative that reads arrays of type `id`; nullopt for unsupported
// types.
inline std::optional<ColumnReader::Kind> kind_of(arrow::Type::type id) {
  using Kind = ColumnReader::Kind;
  switch (id) {
    case arrow::Type::BOOL: return Kind::Boolean;
    case arrow::Type::INT8: return Kind::Int8;
    case arrow::Type::INT16: return Kind::Int16;
    case arrow::Type::INT32: return Kind::Int32;
    case arrow::Type::INT64: return Kind::Int64;
    case arrow::Type::UINT8: return Kind::UInt8;
    case arrow::Type::UINT16: return Kind::UInt16;
    case arrow::Type::UINT32: return Kind::UInt32;
    case arrow::Type::UINT64: return Kind::UInt64;
    case arrow::Type::FLOAT: return Kind::Float32;
    case arrow::Type::DOUBLE: return Kind::Float64;
    case arrow::Type::STRING: return Kind::Utf8;
    case arrow::Type::LARGE_STRING: return Kind::LargeUtf8;
    case arrow::Type::STRING_VIEW: return Kind::Utf8View;
    case arrow::Type::LIST: return Kind::List;
    case arrow::Type::LARGE_LIST: return Kind::LargeList;
    case arrow::Type::STRUCT: return Kind::Struct;
    default: return std::nullopt;
  }
}

inline bool bit_is_set(const uint8_t* bits, int64_t index) noexcept {
  return (bits[index >> 3] >> (index & 7)) & 1;
}

// A cell is null when the array has a validity bitmap and the cell's bit is 0.
inline bool cell_is_null(const arrow::Array& array, int64_t row) noexcept {
  const uint8_t* validity = array.null_bitmap_data();
  return validity != nullptr && !bit_is_set(validity, array.offset() + row);
}

// A row outside the array is a broken invariant of the caller.
inline void check_row(uint64_t row, int64_t length) {
  KV_CHECK(row < static_cast<uint64_t>(length),
           "index out of bounds: the len is " + std::to_string(length) + " but the index is " +
               std::to_string(row));
}

inline Error unsupported_value_type(const arrow::DataType& type) {
  return Error("unsupported list/struct value type: " + arrow_type_debug(type));
}

// The elements `start` .. `end` - 1 of a list's child array, as a List.
template <class Offset>
Result<Value> list_cell_to_value(const arrow::Array& child, Offset start, Offset end) {
  ValueList items;
  if (end > start) items.reserve(static_cast<size_t>(end - start));
  for (Offset index = start; index < end; ++index) {
    KV_ASSIGN_OR_RETURN(Value item, array_row_to_value(child, static_cast<uint64_t>(index)));
    items.push_back(std::move(item));
  }
  return Value::list(std::move(items));
}

// The struct cell at `row` from the struct type and its field arrays (each
// already adjusted to the struct's offset).
inline Result<Value> struct_children_to_value(const arrow::StructType& type, const arrow::ArrayVector& children,
                                              uint64_t row) {
  StructFields fields;
  fields.reserve(children.size());
  for (size_t position = 0; position < children.size(); ++position) {
    KV_ASSIGN_OR_RETURN(Value value, array_row_to_value(*children[position], row));
    fields.emplace_back(type.field(static_cast<int>(position))->name(), std::move(value));
  }
  return Value::structure(std::move(fields));
}

}  // namespace korvane::dsl::arrow_value::detail
