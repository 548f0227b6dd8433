// A reader of record batches from one Parquet file: the Arrow file reader
// together with the batch reader it made, which must not outlive it.
//
// Every batch is checked before it is handed out: Arrow's structural
// validation and the bounds check of each column's offsets and views
// (`korvane::arrow::validate_columns`), so that no reader of a batch from a
// corrupt file can address memory outside its buffers.
//
// Thread safety: one reader is used by one thread at a time.
#pragma once

#include <memory>
#include <string>

#include <arrow/record_batch.h>
#include <parquet/arrow/reader.h>

#include "korvane/error.hpp"

namespace korvane::traversal::typed {

class ParquetBatchReader {
 public:
  // `path` names the file in messages.
  ParquetBatchReader(std::string path, std::unique_ptr<parquet::arrow::FileReader> file_reader,
                     std::unique_ptr<::arrow::RecordBatchReader> batches)
      : path_(std::move(path)), file_reader_(std::move(file_reader)), batches_(std::move(batches)) {}

  // The schema of the batches (the projected columns in file order).
  std::shared_ptr<::arrow::Schema> schema() const { return batches_->schema(); }

  // The next batch, or nullptr after the last one. A decoding failure (the
  // Parquet library's or Arrow's message) and a batch that fails the checks
  // carry the context "failed to read parquet data from {}" (the path).
  Result<std::shared_ptr<::arrow::RecordBatch>> next();

 private:
  std::string path_;
  std::unique_ptr<parquet::arrow::FileReader> file_reader_;  // declared first: outlives `batches_`
  std::unique_ptr<::arrow::RecordBatchReader> batches_;
};

}  // namespace korvane::traversal::typed
