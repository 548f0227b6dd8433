// Opening a Parquet file once, loading its footer once, and building batch
// readers over the kept metadata.
#include "korvane/graph/typed/parquet_footer.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <exception>
#include <string_view>
#include <system_error>

#include <absl/hash/hash.h>
#include <arrow/io/file.h>
#include <arrow/memory_pool.h>
#include <parquet/arrow/reader.h>
#include <parquet/arrow/schema.h>
#include <parquet/file_reader.h>
#include <parquet/properties.h>

#include "korvane/arrow/bounds.hpp"
#include "korvane/arrow/status.hpp"
#include "korvane/arrow/validate.hpp"
#include "korvane/graph/message.hpp"
#include "korvane/graph/typed/record_batches.hpp"

namespace korvane::traversal::typed {

namespace {

using graph::message;

Error os_error(int code) { return Error(std::generic_category().message(code)); }

// An Arrow file over an open descriptor, which it then owns. On failure
// Arrow may already own the descriptor, so it is not closed here a second
// time.
Result<std::shared_ptr<::arrow::io::RandomAccessFile>> file_over(int descriptor) {
  auto opened = ::arrow::io::ReadableFile::Open(descriptor);
  if (!opened.ok()) return korvane::arrow::status_error(opened.status());
  return std::shared_ptr<::arrow::io::RandomAccessFile>(std::move(opened).ValueOrDie());
}

// The size and modification time of an open file, from its status.
ParquetFileIdentity stat_identity(const struct stat& info) {
#if defined(__APPLE__)
  const struct timespec& modified = info.st_mtimespec;
#else
  const struct timespec& modified = info.st_mtim;
#endif
  ParquetFileIdentity identity;
  identity.size = static_cast<uint64_t>(info.st_size);
  identity.modified_ns = static_cast<int64_t>(modified.tv_sec) * 1'000'000'000 + modified.tv_nsec;
  return identity;
}

// Only regular files are read: opening a FIFO blocks until a writer comes,
// and a directory, a device or a socket is no Parquet file either ("Is a
// directory", "not a regular file").
Status require_regular_file(const struct stat& info) {
  if (S_ISREG(info.st_mode)) return ok_status();
  if (S_ISDIR(info.st_mode)) return os_error(EISDIR);
  return Error("not a regular file");
}

// Opens `path`; `identity` gets the open file's size and modification time.
// The path is checked before it is opened (symlinks followed), so that no
// special file is ever opened, and the open file once more, against one put
// in its place in between; the open does not block, so that a FIFO put there
// cannot hang it (for a regular file the flag changes nothing).
Result<std::shared_ptr<::arrow::io::RandomAccessFile>> open_for_reading(const std::string& path,
                                                                        ParquetFileIdentity& identity) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return os_error(errno);
  KV_TRY(require_regular_file(info));
  const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (descriptor < 0) return os_error(errno);
  Status regular = ::fstat(descriptor, &info) == 0 ? require_regular_file(info) : Status(os_error(errno));
  if (!regular.ok()) {
    ::close(descriptor);
    return std::move(regular).error();
  }
  identity = stat_identity(info);
  return file_over(descriptor);
}

// The hash of the footer of a file of `size` bytes whose metadata has just
// been read: the metadata and the eight bytes after it (its length and the
// magic number).
Result<uint64_t> footer_hash(::arrow::io::RandomAccessFile& file, uint64_t size) {
  constexpr uint64_t kTrailer = 8;
  if (size < kTrailer) return Error("file too small for a parquet footer");
  KV_ASSIGN_OR_RETURN(const auto trailer,
                      korvane::arrow::from_result(file.ReadAt(static_cast<int64_t>(size - kTrailer), kTrailer)));
  if (static_cast<uint64_t>(trailer->size()) != kTrailer) return Error("short read of the parquet footer");
  uint32_t metadata_length = 0;
  for (int byte = 3; byte >= 0; --byte) metadata_length = (metadata_length << 8) | trailer->data()[byte];
  const uint64_t footer_length = uint64_t{metadata_length} + kTrailer;
  if (footer_length > size) return Error("parquet footer longer than the file");
  KV_ASSIGN_OR_RETURN(const auto footer, korvane::arrow::from_result(file.ReadAt(
                                             static_cast<int64_t>(size - footer_length),
                                             static_cast<int64_t>(footer_length))));
  if (static_cast<uint64_t>(footer->size()) != footer_length) return Error("short read of the parquet footer");
  return absl::HashOf(std::string_view(reinterpret_cast<const char*>(footer->data()), footer_length));
}

void collect_leaves(const parquet::arrow::SchemaField& field, std::vector<int>& leaves) {
  if (field.is_leaf()) {
    leaves.push_back(field.column_index);
    return;
  }
  for (const auto& child : field.children) collect_leaves(child, leaves);
}

// Column chunks are read as the reader reaches them rather than buffered
// ahead for all selected row groups, which would hold most of the file's
// bytes in memory at once for a whole-file read.
parquet::ArrowReaderProperties arrow_reader_properties() {
  parquet::ArrowReaderProperties properties;
  properties.set_batch_size(kParquetBatchRows);
  properties.set_pre_buffer(false);
  return properties;
}

// Data pages that carry a checksum are verified against it, so that a page
// whose bytes changed on disk fails to read instead of yielding other
// values (pages written without one cannot be checked).
parquet::ReaderProperties data_reader_properties() {
  parquet::ReaderProperties properties = parquet::default_reader_properties();
  properties.set_page_checksum_verification(true);
  return properties;
}

}  // namespace

Result<std::shared_ptr<::arrow::RecordBatch>> ParquetBatchReader::next() {
  const std::string context = message("failed to read parquet data from ", path_);
  std::shared_ptr<::arrow::RecordBatch> batch;
  try {
    const ::arrow::Status read = batches_->ReadNext(&batch);
    if (!read.ok()) return korvane::arrow::status_error(read).context(context);
  } catch (const std::exception& failure) {
    return Error(failure.what()).context(context);
  }
  if (batch != nullptr) {
    const ::arrow::Status structure = batch->Validate();
    if (!structure.ok()) return korvane::arrow::status_error(structure).context(context);
    KV_TRY_CONTEXT(korvane::arrow::validate_columns(*batch), context);
  }
  return batch;
}

Result<ParquetFooter> ParquetFooter::open(std::string path) {
  ParquetFooter footer;
  KV_ASSIGN_OR_RETURN_CONTEXT(footer.file_, open_for_reading(path, footer.identity_), message("failed to open ", path));
  const std::string metadata_context = message("failed to read parquet metadata from ", path);
  try {
    footer.metadata_ = parquet::ParquetFileReader::Open(footer.file_)->metadata();
    KV_ASSIGN_OR_RETURN_CONTEXT(footer.identity_.footer_hash, footer_hash(*footer.file_, footer.identity_.size),
                                metadata_context);
    const parquet::ArrowReaderProperties properties = arrow_reader_properties();
    const auto& key_values = footer.metadata_->key_value_metadata();
    ::arrow::Status derived =
        parquet::arrow::FromParquetSchema(footer.metadata_->schema(), properties, key_values, &footer.schema_);
    parquet::arrow::SchemaManifest manifest;
    if (derived.ok()) {
      derived = parquet::arrow::SchemaManifest::Make(footer.metadata_->schema(), key_values, properties, &manifest);
    }
    if (!derived.ok()) return korvane::arrow::status_error(derived).context(metadata_context);
    KV_CHECK(manifest.schema_fields.size() == static_cast<size_t>(footer.schema_->num_fields()),
             "parquet schema manifest matches the arrow schema");
    footer.root_leaves_.resize(manifest.schema_fields.size());
    for (size_t root = 0; root < manifest.schema_fields.size(); ++root) {
      collect_leaves(manifest.schema_fields[root], footer.root_leaves_[root]);
    }
  } catch (const std::exception& failure) {
    return Error(failure.what()).context(metadata_context);
  }
  footer.path_ = std::move(path);
  return footer;
}

uint64_t ParquetFooter::row_count() const { return static_cast<uint64_t>(metadata_->num_rows()); }

std::vector<uint64_t> ParquetFooter::row_group_sizes() const {
  std::vector<uint64_t> sizes(static_cast<size_t>(metadata_->num_row_groups()));
  for (size_t group = 0; group < sizes.size(); ++group) {
    sizes[group] = static_cast<uint64_t>(metadata_->RowGroup(static_cast<int>(group))->num_rows());
  }
  return sizes;
}

Result<int> ParquetFooter::root_column(std::string_view name) const {
  const int index = korvane::arrow::find_field(*schema_, name);
  if (index < 0) return missing_column(*schema_, name, "parquet");
  return index;
}

int ParquetFooter::descriptor() const {
  const auto* readable = dynamic_cast<const ::arrow::io::ReadableFile*>(file_.get());
  KV_CHECK(readable != nullptr, "parquet footer keeps a local file");
  return readable->file_descriptor();
}

Result<std::shared_ptr<::arrow::io::RandomAccessFile>> ParquetFooter::duplicate() const {
  const int descriptor = ::fcntl(this->descriptor(), F_DUPFD_CLOEXEC, 0);
  const std::string context = message("failed to clone file handle for ", path_);
  if (descriptor < 0) return os_error(errno).context(context);
  KV_ASSIGN_OR_RETURN_CONTEXT(auto file, file_over(descriptor), context);
  return file;
}

Result<bool> ParquetFooter::unchanged_since_open() const {
  struct stat info {};
  if (::fstat(descriptor(), &info) != 0) return os_error(errno);
  const ParquetFileIdentity now = stat_identity(info);
  return now.size == identity_.size && now.modified_ns == identity_.modified_ns;
}

Result<ParquetBatchReader> ParquetFooter::reader(std::shared_ptr<::arrow::io::RandomAccessFile> file,
                                                 const std::vector<int>& row_groups,
                                                 const std::vector<int>& roots) const {
  std::vector<int> leaves;
  for (const int root : roots) {
    const auto& root_leaves = root_leaves_[static_cast<size_t>(root)];
    leaves.insert(leaves.end(), root_leaves.begin(), root_leaves.end());
  }
  std::sort(leaves.begin(), leaves.end());
  leaves.erase(std::unique(leaves.begin(), leaves.end()), leaves.end());
  const std::string context = message("failed to build parquet reader for ", path_);
  try {
    auto parquet_reader =
        parquet::ParquetFileReader::Open(std::move(file), data_reader_properties(), metadata_);
    auto made = parquet::arrow::FileReader::Make(::arrow::default_memory_pool(), std::move(parquet_reader),
                                                 arrow_reader_properties());
    if (!made.ok()) return korvane::arrow::status_error(made.status()).context(context);
    std::unique_ptr<parquet::arrow::FileReader> file_reader = std::move(made).ValueOrDie();
    auto batches = file_reader->GetRecordBatchReader(row_groups, leaves);
    if (!batches.ok()) return korvane::arrow::status_error(batches.status()).context(context);
    return ParquetBatchReader(path_, std::move(file_reader), std::move(batches).ValueOrDie());
  } catch (const std::exception& failure) {
    return Error(failure.what()).context(context);
  }
}

}  // namespace korvane::traversal::typed
