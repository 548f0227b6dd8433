// Small Parquet files for tests, written with the Parquet C++ writer in a
// temporary folder, with a chosen row-group layout.
//
//   using namespace korvane::test_parquet;
//   TempDir dir;                                   // removed with its files
//   const std::string path = dir.path("nodes.parquet");
//   write_parquet(path, batch);                    // one row group
//   write_parquet(path, batch, {2, 0, 4});         // groups of 2, 0 and 4 rows
//
// The Arrow schema is stored in the file, so types such as LargeUtf8 and
// dictionaries read back as written. Failures throw std::runtime_error.
// Header-only.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <numeric>
#include <stdexcept>
#include <string>
#include <vector>

#include <arrow/api.h>
#include <arrow/io/file.h>
#include <parquet/arrow/writer.h>

namespace korvane::test_parquet {

class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "korvane-test-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    root_ = pattern;
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }

  std::string path(const std::string& name) const { return (root_ / name).string(); }

 private:
  std::filesystem::path root_;
};

inline void check_parquet(const ::arrow::Status& status) {
  if (!status.ok()) throw std::runtime_error("test parquet writer: " + status.ToString());
}

// Writes `batch` to `path` in row groups of the given sizes (which must add
// up to the batch's rows; empty: one group holding every row).
inline void write_parquet(const std::string& path, const std::shared_ptr<::arrow::RecordBatch>& batch,
                          std::vector<int64_t> groups = {}) {
  if (groups.empty()) groups.push_back(batch->num_rows());
  if (std::accumulate(groups.begin(), groups.end(), int64_t{0}) != batch->num_rows()) {
    throw std::runtime_error("test parquet writer: row groups do not cover the batch");
  }
  auto sink = ::arrow::io::FileOutputStream::Open(path);
  check_parquet(sink.status());
  auto arrow_properties = parquet::ArrowWriterProperties::Builder().store_schema()->build();
  auto writer = parquet::arrow::FileWriter::Open(*batch->schema(), ::arrow::default_memory_pool(), *sink,
                                                 parquet::default_writer_properties(), arrow_properties);
  check_parquet(writer.status());
  int64_t offset = 0;
  for (const int64_t rows : groups) {
    check_parquet((*writer)->NewRowGroup());
    for (int column = 0; column < batch->num_columns(); ++column) {
      check_parquet((*writer)->WriteColumnChunk(*batch->column(column)->Slice(offset, rows)));
    }
    offset += rows;
  }
  check_parquet((*writer)->Close());
  check_parquet((*sink)->Close());
}

}  // namespace korvane::test_parquet
