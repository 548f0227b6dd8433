// Typed raw views of ID columns (UInt64 and the three UTF-8 layouts).
#include "korvane/graph/id_columns.hpp"

#include <string>

#include "korvane/arrow/validate.hpp"
#include "korvane/graph/message.hpp"

namespace korvane::graph::repo {
namespace {

// The bitmap pointer ignores slicing, whereas the value, offset and view pointers taken below
// already start at the slice. Only validity lookups add bit_offset: in a slice starting at row 3,
// row 0 has its value at index 0 but its validity at bit 3. A null pointer means the array has no
// bitmap, so every row is valid.
void set_validity(const ::arrow::Array& array, const uint8_t*& validity, int64_t& bit_offset) {
  validity = array.null_bitmap_data();
  bit_offset = array.offset();
}

}  // namespace

Result<U64Column> u64_col(const ::arrow::RecordBatch& batch, std::string_view column) {
  auto array = korvane::arrow::find_column(batch, column);
  if (array == nullptr) {
    return Error(message("missing '", column, "' column"));
  }
  if (array->type_id() != ::arrow::Type::UINT64) {
    return Error(message("'", column, "' must be UInt64"));
  }
  U64Column view;
  view.values = static_cast<const ::arrow::UInt64Array&>(*array).raw_values();
  set_validity(*array, view.validity, view.bit_offset);
  view.length = array->length();
  // The array keeps the buffers behind the raw pointers alive. It is moved last because the lines
  // above still read it; moving the handle leaves the buffers in place.
  view.array = std::move(array);
  return view;
}

Result<StrColumn> str_col(const ::arrow::RecordBatch& batch, std::string_view column) {
  auto array = korvane::arrow::find_column(batch, column);
  if (array == nullptr) {
    return Error(message("missing '", column, "' column"));
  }
  StrColumn view;
  switch (array->type_id()) {
    case ::arrow::Type::STRING: {
      const auto* typed = dynamic_cast<const ::arrow::StringArray*>(array.get());
      KV_CHECK(typed != nullptr, "validated Utf8 array");
      view.layout = StrColumn::Layout::Utf8;
      view.offsets32 = typed->raw_value_offsets();
      // The data pointer is not shifted for a slice, because the offsets count from the start of
      // the data buffer: offsets 10 and 14 mean bytes 10 to 13.
      view.data = reinterpret_cast<const char*>(typed->raw_data());
      break;
    }
    case ::arrow::Type::LARGE_STRING: {
      const auto* typed = dynamic_cast<const ::arrow::LargeStringArray*>(array.get());
      KV_CHECK(typed != nullptr, "validated LargeUtf8 array");
      view.layout = StrColumn::Layout::LargeUtf8;
      view.offsets64 = typed->raw_value_offsets();
      view.data = reinterpret_cast<const char*>(typed->raw_data());
      break;
    }
    case ::arrow::Type::STRING_VIEW: {
      const auto* typed = dynamic_cast<const ::arrow::StringViewArray*>(array.get());
      KV_CHECK(typed != nullptr, "validated Utf8View array");
      view.layout = StrColumn::Layout::Utf8View;
      view.views = typed->raw_values();
      const auto& buffers = typed->data()->buffers;
      // Buffers 0 and 1 hold validity and views, so character data starts at 2. The size test
      // keeps the unsigned subtraction from wrapping.
      view.view_buffers.reserve(buffers.size() > 2 ? buffers.size() - 2 : 0);
      for (size_t index = 2; index < buffers.size(); ++index) {
        // A missing buffer still takes an entry, since views name their buffer by position:
        // buffers[3] must stay entry 1.
        view.view_buffers.push_back(buffers[index] ? reinterpret_cast<const char*>(buffers[index]->data()) : nullptr);
      }
      break;
    }
    default:
      return Error(message("'", column, "' must be a string column (actual type: ",
                           korvane::arrow::type_text(*array->type()), ")"));
  }
  set_validity(*array, view.validity, view.bit_offset);
  view.length = array->length();
  view.array = std::move(array);
  return view;
}

}  // namespace korvane::graph::repo
