// Binding of a `ColumnReader` to a payload column and reading its cells.
//
// Binding resolves the column once: it picks the alternative from the Arrow
// type id, checks the array's layout, and keeps raw pointers into the
// buffers (validity bitmap, values or offsets, character data, string-view
// data buffers, list child, struct fields). Reading a cell is then a switch on
// the alternative over those pointers, with no virtual call and no
// reference-count traffic for the scalar alternatives.
#include <cstring>
#include <string>

#include <arrow/array.h>
#include <arrow/buffer.h>
#include <arrow/record_batch.h>
#include <arrow/type.h>

#include "korvane/arrow/validate.hpp"
#include "korvane/dsl/arrow_value.hpp"
#include "korvane/dsl/arrow_value_detail.hpp"
#include "korvane/text.hpp"

namespace korvane::dsl::arrow_value {

namespace {

using Kind = ColumnReader::Kind;

// The typed array class that the column's type id names; nullptr when the
// array object is not of that class.
template <class ArrayType>
const ArrayType* typed(const arrow::Array& array) {
  return dynamic_cast<const ArrayType*>(&array);
}

template <class ArrayType>
const void* raw_values(const arrow::Array& array) {
  const auto* view = typed<ArrayType>(array);
  return view == nullptr ? nullptr : view->raw_values();
}

template <class T>
T load(const void* values, uint64_t row) noexcept {
  return static_cast<const T*>(values)[row];
}

}  // namespace

Result<ColumnReader> ColumnReader::bind(const arrow::RecordBatch& batch, std::string_view name) {
  std::shared_ptr<arrow::Array> array = korvane::arrow::find_column(batch, name);
  if (array == nullptr) return Error("column " + text::quoted(name) + " is missing");
  const std::optional<Kind> kind = detail::kind_of(array->type_id());
  if (!kind) {
    return Error("unsupported DSL column type for " + text::quoted(name) + ": " + arrow_type_debug(*array->type()));
  }
  const auto mismatch = [name] { return Error("column " + text::quoted(name) + " does not match its Arrow type"); };
  // The layout check (buffer count and sizes, offsets ends, children). The
  // interior offsets and string views of a graph's payload columns were
  // checked when the graph took its tables (korvane::arrow::validate_bounds),
  // which keeps the raw reads below inside the buffers.
  if (!array->Validate().ok()) return mismatch();

  ColumnReader reader;
  reader.kind_ = *kind;
  reader.length_ = array->length();
  reader.bit_offset_ = array->offset();
  reader.validity_ = array->null_bitmap_data();
  bool viewed = true;
  switch (*kind) {
    case Kind::Boolean: {
      const auto* booleans = typed<arrow::BooleanArray>(*array);
      viewed = booleans != nullptr;
      if (viewed) reader.values_ = booleans->values() == nullptr ? nullptr : booleans->values()->data();
      break;
    }
    case Kind::Int8: reader.values_ = raw_values<arrow::Int8Array>(*array); break;
    case Kind::Int16: reader.values_ = raw_values<arrow::Int16Array>(*array); break;
    case Kind::Int32: reader.values_ = raw_values<arrow::Int32Array>(*array); break;
    case Kind::Int64: reader.values_ = raw_values<arrow::Int64Array>(*array); break;
    case Kind::UInt8: reader.values_ = raw_values<arrow::UInt8Array>(*array); break;
    case Kind::UInt16: reader.values_ = raw_values<arrow::UInt16Array>(*array); break;
    case Kind::UInt32: reader.values_ = raw_values<arrow::UInt32Array>(*array); break;
    case Kind::UInt64: reader.values_ = raw_values<arrow::UInt64Array>(*array); break;
    case Kind::Float32: reader.values_ = raw_values<arrow::FloatArray>(*array); break;
    case Kind::Float64: reader.values_ = raw_values<arrow::DoubleArray>(*array); break;
    case Kind::Utf8: {
      const auto* strings = typed<arrow::StringArray>(*array);
      viewed = strings != nullptr;
      if (viewed) {
        reader.values_ = strings->raw_value_offsets();
        reader.chars_ = strings->raw_data();
      }
      break;
    }
    case Kind::LargeUtf8: {
      const auto* strings = typed<arrow::LargeStringArray>(*array);
      viewed = strings != nullptr;
      if (viewed) {
        reader.values_ = strings->raw_value_offsets();
        reader.chars_ = strings->raw_data();
      }
      break;
    }
    case Kind::Utf8View: {
      const auto* views = typed<arrow::StringViewArray>(*array);
      viewed = views != nullptr;
      if (viewed) {
        reader.values_ = views->raw_values();
        reader.view_buffers_ = array->data()->buffers.data() + 2;
      }
      break;
    }
    case Kind::List: {
      const auto* lists = typed<arrow::ListArray>(*array);
      viewed = lists != nullptr;
      if (viewed) {
        reader.values_ = lists->raw_value_offsets();
        reader.list_child_ = lists->values().get();
      }
      break;
    }
    case Kind::LargeList: {
      const auto* lists = typed<arrow::LargeListArray>(*array);
      viewed = lists != nullptr;
      if (viewed) {
        reader.values_ = lists->raw_value_offsets();
        reader.list_child_ = lists->values().get();
      }
      break;
    }
    case Kind::Struct: {
      const auto* structs = typed<arrow::StructArray>(*array);
      viewed = structs != nullptr;
      if (viewed) {
        auto children = std::make_shared<arrow::ArrayVector>();
        children->reserve(static_cast<size_t>(structs->num_fields()));
        for (int position = 0; position < structs->num_fields(); ++position) {
          children->push_back(structs->field(position));
        }
        reader.struct_children_ = std::move(children);
      }
      break;
    }
  }
  // Every fixed-width alternative needs its values buffer unless it is empty.
  if (!viewed || (reader.values_ == nullptr && reader.length_ > 0 && *kind < Kind::Struct)) return mismatch();
  reader.array_ = std::move(array);
  return reader;
}

bool ColumnReader::is_null(uint64_t row) const noexcept {
  return validity_ != nullptr && !detail::bit_is_set(validity_, bit_offset_ + static_cast<int64_t>(row));
}

std::string_view ColumnReader::string_at(uint64_t row) const noexcept {
  switch (kind_) {
    case Kind::Utf8: {
      const int32_t start = load<int32_t>(values_, row);
      const int32_t end = load<int32_t>(values_, row + 1);
      return {reinterpret_cast<const char*>(chars_) + start, static_cast<size_t>(end - start)};
    }
    case Kind::LargeUtf8: {
      const int64_t start = load<int64_t>(values_, row);
      const int64_t end = load<int64_t>(values_, row + 1);
      return {reinterpret_cast<const char*>(chars_) + start, static_cast<size_t>(end - start)};
    }
    case Kind::Utf8View: {
      // A view is 16 bytes: the length, then either the data itself (at most
      // 12 bytes, inline) or a 4-byte prefix, a buffer index and an offset.
      const auto& view = static_cast<const arrow::BinaryViewType::c_type*>(values_)[row];
      const auto size = static_cast<size_t>(view.size());
      if (view.is_inline()) return {reinterpret_cast<const char*>(view.inlined.data.data()), size};
      const uint8_t* data = view_buffers_[view.ref.buffer_index]->data();
      return {reinterpret_cast<const char*>(data) + view.ref.offset, size};
    }
    default:
      return {};
  }
}

Result<Value> ColumnReader::value(uint64_t row) const {
  detail::check_row(row, length_);
  if (is_null(row)) return Value::null();
  switch (kind_) {
    case Kind::Boolean:
      return Value::boolean(detail::bit_is_set(static_cast<const uint8_t*>(values_),
                                               bit_offset_ + static_cast<int64_t>(row)));
    case Kind::Int8: return Value::i64(load<int8_t>(values_, row));
    case Kind::Int16: return Value::i64(load<int16_t>(values_, row));
    case Kind::Int32: return Value::i64(load<int32_t>(values_, row));
    case Kind::Int64: return Value::i64(load<int64_t>(values_, row));
    case Kind::UInt8: return Value::u64(load<uint8_t>(values_, row));
    case Kind::UInt16: return Value::u64(load<uint16_t>(values_, row));
    case Kind::UInt32: return Value::u64(load<uint32_t>(values_, row));
    case Kind::UInt64: return Value::u64(load<uint64_t>(values_, row));
    case Kind::Float32: return Value::f64(static_cast<double>(load<float>(values_, row)));
    case Kind::Float64: return Value::f64(load<double>(values_, row));
    case Kind::Utf8:
    case Kind::LargeUtf8:
    case Kind::Utf8View:
      return Value::str(string_at(row));
    case Kind::List:
      return detail::list_cell_to_value(*list_child_, load<int32_t>(values_, row), load<int32_t>(values_, row + 1));
    case Kind::LargeList:
      return detail::list_cell_to_value(*list_child_, load<int64_t>(values_, row), load<int64_t>(values_, row + 1));
    case Kind::Struct:
      return detail::struct_children_to_value(static_cast<const arrow::StructType&>(*array_->type()),
                                              *struct_children_, row);
  }
  programming_error("internal error: entered unreachable code: unknown column reader kind");
}

}  // namespace korvane::dsl::arrow_value
