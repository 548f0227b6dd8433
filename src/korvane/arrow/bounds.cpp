// The bounds check of variable-length layouts (see bounds.hpp).
//
// Each scan looks for the first bad row. Rows are split into chunks on the
// worker pool; a chunk of offsets is first tested without branches (do the
// offsets ever decrease, do the chunk's ends lie inside the data) and only a
// failing chunk is walked row by row to find the row to report.
#include "korvane/arrow/bounds.hpp"

#include <cstdint>
#include <string>
#include <vector>

#include <arrow/array/data.h>
#include <arrow/buffer.h>
#include <arrow/type.h>
#include <arrow/util/bit_util.h>
#include <arrow/util/bitmap_ops.h>

#include "korvane/parallel.hpp"
#include "korvane/text.hpp"

namespace korvane::arrow {
namespace {

// Rows per chunk of a parallel scan.
constexpr size_t kChunkRows = size_t{1} << 18;

// The first row in [0, rows) that `first_bad_in(begin, end)` reports for its
// chunk, or -1 when every chunk answers -1.
template <class FirstBadIn>
int64_t first_bad_row(int64_t rows, const FirstBadIn& first_bad_in) {
  const auto count = static_cast<size_t>(rows);
  std::vector<int64_t> firsts((count + kChunkRows - 1) / kChunkRows, -1);
  parallel::for_chunks(count, kChunkRows, [&](size_t begin, size_t end) {
    firsts[begin / kChunkRows] = first_bad_in(static_cast<int64_t>(begin), static_cast<int64_t>(end));
  });
  for (const int64_t row : firsts) {
    if (row >= 0) return row;
  }
  return -1;
}

std::string row_text(int64_t row) { return "row " + std::to_string(row); }

Status check_array(const ::arrow::ArrayData& data);

// Offsets `offsets[0 .. rows]` of an array whose rows address `limit` items
// (data bytes or child values, named by `unit`).
template <class Offset>
Status check_offsets(const Offset* offsets, int64_t rows, int64_t limit, const char* unit) {
  if (rows == 0 || offsets == nullptr) return ok_status();  // nothing is addressed
  const auto row_ok = [&](int64_t row) {
    const Offset start = offsets[row];
    const Offset end = offsets[row + 1];
    return start >= 0 && end >= start && end <= limit;
  };
  const int64_t bad = first_bad_row(rows, [&](int64_t begin, int64_t end) -> int64_t {
    bool decreasing = false;
    for (int64_t row = begin; row < end; ++row) decreasing |= offsets[row + 1] < offsets[row];
    if (!decreasing && offsets[begin] >= 0 && offsets[end] <= limit) return -1;
    for (int64_t row = begin; row < end; ++row) {
      if (!row_ok(row)) return row;
    }
    return -1;
  });
  if (bad < 0) return ok_status();
  const auto start = static_cast<int64_t>(offsets[bad]);
  const auto end = static_cast<int64_t>(offsets[bad + 1]);
  std::string text = row_text(bad);
  if (end < start && start >= 0 && start <= limit) {
    text.append(" has decreasing offsets ").append(std::to_string(start)).append(" then ").append(std::to_string(end));
  } else {
    text.append(" has offsets ").append(std::to_string(start)).append("..").append(std::to_string(end));
    text.append(" outside the ").append(std::to_string(limit)).append(" ").append(unit);
  }
  return Error(std::move(text));
}

template <class Offset>
Status check_offsets(const ::arrow::ArrayData& data, int64_t limit, const char* unit) {
  return check_offsets(data.GetValues<Offset>(1), data.length, limit, unit);
}

int64_t data_bytes(const ::arrow::ArrayData& data) {
  const auto& buffer = data.buffers.size() > 2 ? data.buffers[2] : nullptr;
  return buffer == nullptr ? 0 : buffer->size();
}

// Views of Utf8View and BinaryView: the data buffers are buffers[2..].
Status check_views(const ::arrow::ArrayData& data) {
  using View = ::arrow::BinaryViewType::c_type;
  const View* views = data.GetValues<View>(1);
  if (data.length == 0 || views == nullptr) return ok_status();
  const uint8_t* validity = data.buffers[0] == nullptr ? nullptr : data.buffers[0]->data();
  std::vector<int64_t> buffer_sizes;
  for (size_t index = 2; index < data.buffers.size(); ++index) {
    buffer_sizes.push_back(data.buffers[index] == nullptr ? 0 : data.buffers[index]->size());
  }
  const auto buffer_count = static_cast<int64_t>(buffer_sizes.size());
  const auto row_ok = [&](int64_t row) {
    if (validity != nullptr && !::arrow::bit_util::GetBit(validity, data.offset + row)) return true;
    const View& view = views[row];
    const int64_t size = view.size();
    if (size < 0) return false;
    if (view.is_inline()) return true;
    const int64_t index = view.ref.buffer_index;
    const int64_t offset = view.ref.offset;
    return index >= 0 && index < buffer_count && offset >= 0 && offset + size <= buffer_sizes[index];
  };
  const int64_t bad = first_bad_row(data.length, [&](int64_t begin, int64_t end) -> int64_t {
    for (int64_t row = begin; row < end; ++row) {
      if (!row_ok(row)) return row;
    }
    return -1;
  });
  if (bad < 0) return ok_status();
  const View& view = views[bad];
  std::string text = row_text(bad);
  const int64_t size = view.size();
  const int64_t index = view.ref.buffer_index;
  if (size < 0) {
    text.append(" has a negative view length ").append(std::to_string(size));
  } else if (index < 0 || index >= buffer_count) {
    text.append(" views data buffer ").append(std::to_string(index)).append(" but the array has ");
    text.append(std::to_string(buffer_count)).append(" data buffers");
  } else {
    const int64_t offset = view.ref.offset;
    text.append(" views bytes ").append(std::to_string(offset)).append("..").append(std::to_string(offset + size));
    text.append(" outside the ").append(std::to_string(buffer_sizes[index])).append(" bytes of data buffer ");
    text.append(std::to_string(index));
  }
  return Error(std::move(text));
}

// The list's offsets against its child's length, then the child.
template <class Offset>
Status check_list(const ::arrow::ArrayData& data) {
  const ::arrow::ArrayData& child = *data.child_data[0];
  KV_TRY(check_offsets<Offset>(data, child.length, "child values"));
  KV_TRY_CONTEXT(check_array(child), "in the list values");
  return ok_status();
}

Status check_struct(const ::arrow::ArrayData& data) {
  const auto& type = *data.type;
  for (size_t position = 0; position < data.child_data.size(); ++position) {
    KV_TRY_CONTEXT(check_array(*data.child_data[position]),
                   "in field " + text::quoted(type.field(static_cast<int>(position))->name()));
  }
  return ok_status();
}

// A stated null count must be the number of 0 bits of the validity bitmap:
// readers that see a count of 0 skip the per-row null test.
Status check_null_count(const ::arrow::ArrayData& data) {
  const int64_t stated = data.null_count.load();
  if (data.buffers.empty() || data.buffers[0] == nullptr || stated == ::arrow::kUnknownNullCount) {
    return ok_status();
  }
  const int64_t actual =
      data.length - ::arrow::internal::CountSetBits(data.buffers[0]->data(), data.offset, data.length);
  if (stated == actual) return ok_status();
  return Error("null count " + std::to_string(stated) + " disagrees with the " + std::to_string(actual) +
               " null rows of the validity bitmap");
}

Status check_array(const ::arrow::ArrayData& data) {
  KV_TRY(check_null_count(data));
  switch (data.type->id()) {
    case ::arrow::Type::STRING:
    case ::arrow::Type::BINARY:
      return check_offsets<int32_t>(data, data_bytes(data), "data bytes");
    case ::arrow::Type::LARGE_STRING:
    case ::arrow::Type::LARGE_BINARY:
      return check_offsets<int64_t>(data, data_bytes(data), "data bytes");
    case ::arrow::Type::STRING_VIEW:
    case ::arrow::Type::BINARY_VIEW:
      return check_views(data);
    case ::arrow::Type::LIST:
      return check_list<int32_t>(data);
    case ::arrow::Type::LARGE_LIST:
      return check_list<int64_t>(data);
    case ::arrow::Type::STRUCT:
      return check_struct(data);
    default:
      return ok_status();
  }
}

}  // namespace

Status validate_bounds(const ::arrow::Array& array) {
  const ::arrow::Status structure = array.Validate();
  if (!structure.ok()) return Error(structure.message());
  return check_array(*array.data());
}

Status validate_columns(const ::arrow::RecordBatch& batch) {
  const auto& schema = *batch.schema();
  for (int index = 0; index < schema.num_fields(); ++index) {
    KV_TRY_CONTEXT(validate_bounds(*batch.column(index)), "'" + schema.field(index)->name() + "' holds invalid Arrow data");
  }
  return ok_status();
}

}  // namespace korvane::arrow
