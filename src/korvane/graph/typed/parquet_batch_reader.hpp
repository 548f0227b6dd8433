// A reader of record batches from one Parquet file: the Arrow file reader
// together with the batch reader it made, which must not outlive it.
//
// Thread safety: one reader is used by one thread at a time.
#pragma once

#include <memory>

#include <arrow/record_batch.h>
#include <parquet/arrow/reader.h>

#include "korvane/error.hpp"

namespace korvane::traversal::typed {

class ParquetBatchReader {
 public:
  ParquetBatchReader(std::unique_ptr<parquet::arrow::FileReader> file_reader,
                     std::unique_ptr<::arrow::RecordBatchReader> batches)
      : file_reader_(std::move(file_reader)), batches_(std::move(batches)) {}

  // The schema of the batches (the projected columns in file order).
  std::shared_ptr<::arrow::Schema> schema() const { return batches_->schema(); }

  // The next batch, or nullptr after the last one. A decoding failure is
  // Arrow's (or the Parquet library's) message without a context.
  Result<std::shared_ptr<::arrow::RecordBatch>> next();

 private:
  std::unique_ptr<parquet::arrow::FileReader> file_reader_;  // declared first: outlives `batches_`
  std::unique_ptr<::arrow::RecordBatchReader> batches_;
};

}  // namespace korvane::traversal::typed
