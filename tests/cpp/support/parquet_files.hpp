// Small Parquet files for tests, written with the Parquet C++ writer in a
// temporary folder, with a chosen row-group layout.
//
//   using namespace korvane::test_parquet;
//   TempDir dir;                                   // removed with its files
//   const std::string path = dir.path("nodes.parquet");
//   write_parquet(path, batch);                    // one row group
//   write_parquet(path, batch, {2, 0, 4});         // groups of 2, 0 and 4 rows
//   write_parquet(path, batch, {}, checksummed_plain());  // pages with checksums
//   flip_page_bit(path, 0, 1);                     // corrupt a page on disk
//
// The Arrow schema is stored in the file, so types such as LargeUtf8 and
// dictionaries read back as written. Failures throw std::runtime_error.
// Header-only.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <numeric>
#include <stdexcept>
#include <string>
#include <vector>

#include <arrow/api.h>
#include <arrow/io/file.h>
#include <parquet/arrow/writer.h>
#include <parquet/file_reader.h>
#include <parquet/metadata.h>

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
                          std::vector<int64_t> groups = {},
                          std::shared_ptr<parquet::WriterProperties> properties = parquet::default_writer_properties()) {
  if (groups.empty()) groups.push_back(batch->num_rows());
  if (std::accumulate(groups.begin(), groups.end(), int64_t{0}) != batch->num_rows()) {
    throw std::runtime_error("test parquet writer: row groups do not cover the batch");
  }
  auto sink = ::arrow::io::FileOutputStream::Open(path);
  check_parquet(sink.status());
  auto arrow_properties = parquet::ArrowWriterProperties::Builder().store_schema()->build();
  auto writer = parquet::arrow::FileWriter::Open(*batch->schema(), ::arrow::default_memory_pool(), *sink,
                                                 std::move(properties), arrow_properties);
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

// Writer settings whose data pages carry checksums and hold the values plainly
// (no dictionary, no compression), so that a flipped bit changes a value.
inline std::shared_ptr<parquet::WriterProperties> checksummed_plain() {
  return parquet::WriterProperties::Builder()
      .enable_page_checksum()
      ->disable_dictionary()
      ->compression(parquet::Compression::UNCOMPRESSED)
      ->build();
}

// Flips one bit near the end of the column chunk `column` (a leaf column) of
// row group `group` in the file at `path`: inside the values of its last page.
inline void flip_page_bit(const std::string& path, int group, int column) {
  const auto chunk = parquet::ReadMetaData(::arrow::io::ReadableFile::Open(path).ValueOrDie())
                         ->RowGroup(group)
                         ->ColumnChunk(column);
  const int64_t at = chunk->data_page_offset() + chunk->total_compressed_size() - 10;
  std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
  file.seekg(at);
  char byte = 0;
  file.read(&byte, 1);
  byte = static_cast<char>(byte ^ 1);
  file.seekp(at);
  file.write(&byte, 1);
  if (!file) throw std::runtime_error("test parquet writer: cannot flip a bit of " + path);
}

}  // namespace korvane::test_parquet
