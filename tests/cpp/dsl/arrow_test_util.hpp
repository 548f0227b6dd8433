// Small Arrow builders for the arrow_value tests: arrays from JSON text,
// arrays from optional values (NaN, signed zeros, raw bytes), record batches from named columns,
// and IPC stream bytes written with Arrow's own stream writer.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <arrow/api.h>
#include <arrow/io/memory.h>
#include <arrow/ipc/writer.h>
#include <arrow/json/from_string.h>
#include <gtest/gtest.h>

namespace korvane::dsl::arrow_value::arrow_test {

inline std::shared_ptr<arrow::Array> unwrap(arrow::Result<std::shared_ptr<arrow::Array>> result) {
  if (!result.ok()) throw std::runtime_error(result.status().ToString());
  return std::move(result).ValueUnsafe();
}

// An array of `type` from Arrow's JSON notation: "[1, null, 3]".
inline std::shared_ptr<arrow::Array> json_array(const std::shared_ptr<arrow::DataType>& type,
                                                const std::string& json) {
  return unwrap(arrow::json::ArrayFromJSONString(type, json));
}

// An array built with `BuilderType` from values, nullopt for a null cell:
// floats with NaN and signed zeros, strings taken as bytes (UTF-8 or not).
template <class BuilderType, class T>
std::shared_ptr<arrow::Array> build_array(const std::vector<std::optional<T>>& values) {
  BuilderType builder;
  for (const auto& value : values) {
    const arrow::Status status = value ? builder.Append(*value) : builder.AppendNull();
    if (!status.ok()) throw std::runtime_error(status.ToString());
  }
  std::shared_ptr<arrow::Array> array;
  const arrow::Status status = builder.Finish(&array);
  if (!status.ok()) throw std::runtime_error(status.ToString());
  return array;
}

using NamedColumn = std::pair<std::string, std::shared_ptr<arrow::Array>>;

inline std::shared_ptr<arrow::RecordBatch> make_batch(const std::vector<NamedColumn>& columns) {
  arrow::FieldVector fields;
  arrow::ArrayVector arrays;
  int64_t rows = columns.empty() ? 0 : columns.front().second->length();
  for (const auto& [name, array] : columns) {
    fields.push_back(arrow::field(name, array->type()));
    arrays.push_back(array);
  }
  return arrow::RecordBatch::Make(arrow::schema(fields), rows, arrays);
}

// The bytes of an IPC stream: the schema, then the batches.
inline std::vector<uint8_t> ipc_stream(const std::shared_ptr<arrow::Schema>& schema,
                                       const std::vector<std::shared_ptr<arrow::RecordBatch>>& batches) {
  auto sink = arrow::io::BufferOutputStream::Create().ValueOrDie();
  auto writer = arrow::ipc::MakeStreamWriter(sink, schema).ValueOrDie();
  for (const auto& batch : batches) {
    const arrow::Status status = writer->WriteRecordBatch(*batch);
    if (!status.ok()) throw std::runtime_error(status.ToString());
  }
  if (!writer->Close().ok()) throw std::runtime_error("cannot close the IPC writer");
  const std::shared_ptr<arrow::Buffer> buffer = sink->Finish().ValueOrDie();
  return std::vector<uint8_t>(buffer->data(), buffer->data() + buffer->size());
}

}  // namespace korvane::dsl::arrow_value::arrow_test
