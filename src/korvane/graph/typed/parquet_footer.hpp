// `ParquetFooter`: one Parquet file opened for reading with its footer
// metadata loaded once, the Arrow schema the reader derives from it, and the
// Parquet leaf columns of every top-level column. Every reader it builds
// reuses the kept metadata; the footer is never parsed again.
//
// The file stays open while the object lives. Readers work on the kept
// descriptor or on a duplicate of it (`duplicate`), so reads never reopen the
// path. The file's identity (size and modification time of the open
// descriptor, and the footer's hash) is taken at opening.
//
// Thread safety: immutable after `open`; any number of threads may build
// readers at once (each on its own duplicate).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <arrow/io/interfaces.h>
#include <arrow/type_fwd.h>
#include <parquet/metadata.h>

#include "korvane/error.hpp"
#include "korvane/graph/typed/parquet_batch_reader.hpp"
#include "korvane/graph/typed/parquet_file_identity.hpp"

namespace korvane::traversal::typed {

// Rows per batch of every Parquet read.
inline constexpr int64_t kParquetBatchRows = 1024;

class ParquetFooter {
 public:
  // Opens `path` ("failed to open {}" over the operating system's error, or
  // over "not a regular file" for a path that names anything but a regular
  // file or a directory after symlinks are followed) and
  // loads its metadata with the reader's default options and takes its
  // identity ("failed to read parquet metadata from {}" over the reader's
  // error).
  static Result<ParquetFooter> open(std::string path);

  const std::string& path() const { return path_; }
  const std::shared_ptr<::arrow::io::RandomAccessFile>& file() const { return file_; }
  const parquet::FileMetaData& metadata() const { return *metadata_; }
  const std::shared_ptr<::arrow::Schema>& schema() const { return schema_; }
  const ParquetFileIdentity& identity() const { return identity_; }
  uint64_t row_count() const;
  // The row count of each row group, in file order.
  std::vector<uint64_t> row_group_sizes() const;

  // The index of the first top-level column named `name`; when there is none,
  // fails with "missing parquet column {:?}" over Arrow's lookup error.
  Result<int> root_column(std::string_view name) const;

  // Whether the open file still has the size and modification time of its
  // identity (a status of the open descriptor: a file rewritten in place
  // since it was opened differs, one replaced by a rename does not, as the
  // descriptor still reads the old file). An error is the operating system's.
  Result<bool> unchanged_since_open() const;

  // A new descriptor of the open file ("failed to clone file handle for {}"
  // over the operating system's error).
  Result<std::shared_ptr<::arrow::io::RandomAccessFile>> duplicate() const;

  // A reader of batches of `kParquetBatchRows` rows over `file` (this file or
  // a duplicate) with the kept metadata: the row groups `row_groups`
  // (ascending) and the top-level columns `roots`, which come back once each,
  // in file order. Data pages that carry a checksum are verified. A failure
  // carries "failed to build parquet reader for {}".
  Result<ParquetBatchReader> reader(std::shared_ptr<::arrow::io::RandomAccessFile> file,
                                    const std::vector<int>& row_groups, const std::vector<int>& roots) const;

 private:
  ParquetFooter() = default;

  // The kept descriptor.
  int descriptor() const;

  std::string path_;
  std::shared_ptr<::arrow::io::RandomAccessFile> file_;
  std::shared_ptr<parquet::FileMetaData> metadata_;
  std::shared_ptr<::arrow::Schema> schema_;
  ParquetFileIdentity identity_;
  std::vector<std::vector<int>> root_leaves_;  // Parquet leaf columns of each top-level column
};

}  // namespace korvane::traversal::typed
