// List literals of the expression JSON, carried as the bytes of an Arrow IPC
// stream: a schema message, then record batches of one column. The rows of
// the column in the first batch are the items of the literal; later batches
// are not read.
#include <cstring>

#include <arrow/buffer.h>
#include <arrow/io/memory.h>
#include <arrow/ipc/reader.h>
#include <arrow/record_batch.h>
#include <arrow/util/align_util.h>

#include "korvane/dsl/arrow_value.hpp"

namespace korvane::dsl::arrow_value {

namespace {

constexpr const char* kOpenContext = "invalid Polars Arrow IPC list literal";
constexpr const char* kBatchContext = "invalid Polars Arrow IPC list literal batch";
// Every buffer of an IPC message body starts at a multiple of 8 bytes.
constexpr int64_t kIpcAlignment = 8;

Error arrow_error(const arrow::Status& status, const char* context) {
  return Error(status.message()).context(context);
}

}  // namespace

Result<Value> ipc_list_literal_to_value(std::span<const uint8_t> bytes) {
  // The reader reads buffers in place. The bytes are copied into Arrow's own
  // memory, which starts on a 64-byte boundary, so the buffers of a stream
  // that keeps the format's 8-byte alignment are aligned in memory too.
  auto allocated = arrow::AllocateBuffer(static_cast<int64_t>(bytes.size()));
  if (!allocated.ok()) return arrow_error(allocated.status(), kOpenContext);
  std::shared_ptr<arrow::Buffer> buffer = std::move(allocated).ValueUnsafe();
  if (!bytes.empty()) std::memcpy(buffer->mutable_data(), bytes.data(), bytes.size());

  auto opened = arrow::ipc::RecordBatchStreamReader::Open(std::make_shared<arrow::io::BufferReader>(buffer));
  if (!opened.ok()) return arrow_error(opened.status(), kOpenContext);
  const std::shared_ptr<arrow::ipc::RecordBatchStreamReader> reader = std::move(opened).ValueUnsafe();

  std::shared_ptr<arrow::RecordBatch> batch;
  const arrow::Status read = reader->ReadNext(&batch);
  if (!read.ok()) return arrow_error(read, kBatchContext);
  if (batch == nullptr) return Error("Polars Arrow IPC list literal is empty");
  if (batch->num_columns() != 1) {
    return Error("Polars Arrow IPC list literal expected one column, got " + std::to_string(batch->num_columns()) +
                 " columns");
  }
  // A buffer off the 8-byte grid means the message lengths or buffer
  // offsets are corrupt (a metadata length one byte off shifts the whole
  // body): its values would be misread, so the literal is refused.
  if (!arrow::util::CheckAlignment(*batch->column(0), kIpcAlignment)) {
    return Error("record batch buffers are not 8-byte aligned").context(kBatchContext);
  }
  // The bytes come from outside: the batch's buffers, offsets and string
  // views are checked in full before any cell is read.
  const arrow::Status valid = batch->ValidateFull();
  if (!valid.ok()) return arrow_error(valid, kBatchContext);

  KV_ASSIGN_OR_RETURN(ValueList items, array_to_values(*batch->column(0)));
  return Value::list(std::move(items));
}

}  // namespace korvane::dsl::arrow_value
