// Raw, typed views of the ID columns (`id`, `src`, `dest`) that graph
// construction reads row by row: a UInt64 column (`U64Column`) and a string
// column in any of the three UTF-8 layouts (`StrColumn`: Utf8 and LargeUtf8
// through their offsets, Utf8View through its views).
//
// The views read the Arrow buffers directly (value pointers plus validity
// bitmap), so the hot loops make no virtual calls. Array offsets of sliced
// columns are applied. A view keeps its array alive.
//
// Thread safety: read-only; any number of threads may read one view.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include <arrow/array.h>
#include <arrow/record_batch.h>
#include <arrow/util/bit_util.h>

#include "korvane/error.hpp"

namespace korvane::graph::repo {

// A UInt64 column.
struct U64Column {
  std::shared_ptr<::arrow::Array> array;
  const uint64_t* values = nullptr;
  const uint8_t* validity = nullptr;  // nullptr: no nulls
  int64_t bit_offset = 0;
  int64_t length = 0;

  bool is_null(int64_t row) const {
    return validity != nullptr && !::arrow::bit_util::GetBit(validity, bit_offset + row);
  }
  uint64_t value(int64_t row) const { return values[row]; }
  bool has_nulls() const { return validity != nullptr && array->null_count() > 0; }
};

// A string column as one of Utf8, LargeUtf8 or Utf8View.
struct StrColumn {
  enum class Layout : uint8_t { Utf8, LargeUtf8, Utf8View };

  std::shared_ptr<::arrow::Array> array;
  Layout layout = Layout::Utf8;
  const uint8_t* validity = nullptr;  // nullptr: no nulls
  int64_t bit_offset = 0;
  int64_t length = 0;
  const int32_t* offsets32 = nullptr;  // Utf8: length + 1 offsets into `data`
  const int64_t* offsets64 = nullptr;  // LargeUtf8: length + 1 offsets into `data`
  const char* data = nullptr;
  const ::arrow::BinaryViewType::c_type* views = nullptr;  // Utf8View
  std::vector<const char*> view_buffers;                   // Utf8View variadic data buffers

  bool is_null(int64_t row) const {
    return validity != nullptr && !::arrow::bit_util::GetBit(validity, bit_offset + row);
  }
  bool has_nulls() const { return validity != nullptr && array->null_count() > 0; }

  std::string_view value(int64_t row) const {
    switch (layout) {
      case Layout::Utf8:
        return {data + offsets32[row], static_cast<size_t>(offsets32[row + 1] - offsets32[row])};
      case Layout::LargeUtf8:
        return {data + offsets64[row], static_cast<size_t>(offsets64[row + 1] - offsets64[row])};
      case Layout::Utf8View:
        break;
    }
    const auto& view = views[row];
    const auto size = static_cast<size_t>(view.size());
    if (view.is_inline()) {
      return {reinterpret_cast<const char*>(view.inlined.data.data()), size};
    }
    return {view_buffers[static_cast<size_t>(view.ref.buffer_index)] + view.ref.offset, size};
  }
};

// The UInt64 view of the first column named `column`: fails with
// "missing '{}' column" or "'{}' must be UInt64".
Result<U64Column> u64_col(const ::arrow::RecordBatch& batch, std::string_view column);

// The string view of the first column named `column`: fails with
// "missing '{}' column" or "'{}' must be a string column (actual type: {})".
Result<StrColumn> str_col(const ::arrow::RecordBatch& batch, std::string_view column);

}  // namespace korvane::graph::repo
