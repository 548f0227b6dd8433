// Noting the payload columns of a bound kernel for prefetching (see
// cell_prefetch.hpp).
#include "korvane/dsl/cell_prefetch.hpp"

#include <memory>

#include <arrow/array.h>
#include <arrow/buffer.h>
#include <arrow/record_batch.h>
#include <arrow/type.h>

#include "korvane/arrow/validate.hpp"

namespace korvane::dsl::bind {

namespace {

// The width in bits of one entry of the buffer a cell read of `type` goes
// to first (buffer 1 in every supported layout); 0 when nothing is touched.
uint64_t bits_per_cell(const arrow::DataType& type) {
  switch (type.id()) {
    case arrow::Type::BOOL:
    case arrow::Type::INT8:
    case arrow::Type::INT16:
    case arrow::Type::INT32:
    case arrow::Type::INT64:
    case arrow::Type::UINT8:
    case arrow::Type::UINT16:
    case arrow::Type::UINT32:
    case arrow::Type::UINT64:
    case arrow::Type::FLOAT:
    case arrow::Type::DOUBLE:
      return static_cast<uint64_t>(type.bit_width());
    case arrow::Type::STRING:
    case arrow::Type::LIST:
      return 32;  // int32 offsets
    case arrow::Type::LARGE_STRING:
    case arrow::Type::LARGE_LIST:
      return 64;  // int64 offsets
    case arrow::Type::STRING_VIEW:
      return 128;  // 16-byte views
    default:
      return 0;
  }
}

}  // namespace

void CellPrefetch::note(const arrow::RecordBatch& table, std::string_view name, Row row) {
  const std::shared_ptr<arrow::Array> array = korvane::arrow::find_column(table, name);
  if (array == nullptr) return;
  const uint64_t bits = bits_per_cell(*array->type());
  const auto& buffers = array->data()->buffers;
  if (bits == 0 || buffers.size() < 2 || buffers[1] == nullptr || buffers[1]->data() == nullptr) return;
  const uint8_t* base = buffers[1]->data();
  const auto first = static_cast<uint64_t>(array->offset());
  for (const Column& column : columns_) {
    if (column.base == base && column.first == first && column.row == row) return;
  }
  columns_.push_back(Column{base, first, bits, row});
}

}  // namespace korvane::dsl::bind
