// Whole-file Parquet reads: projection by top-level column, the eager edge
// column choice, and the topology-only column set.
#include "korvane/graph/typed/parquet_tables.hpp"

#include <algorithm>
#include <optional>

#include <arrow/type.h>

#include "korvane/arrow/status.hpp"
#include "korvane/arrow/validate.hpp"
#include "korvane/graph/typed/parquet_footer.hpp"
#include "korvane/graph/typed/record_batches.hpp"
#include "korvane/parallel.hpp"
#include "korvane/pool.hpp"

namespace korvane::traversal::typed {

namespace {

// The rows of row groups [begin, end) of the open file, read 1024 rows at a
// time and joined into chunks of up to 64 batches as they come, so that the
// small batches' memory is reused while the read goes on; the reader's
// schema is kept for a read that yields no batch.
constexpr size_t kBatchesPerChunk = 64;

struct PartRead {
  std::vector<BatchPtr> chunks;
  std::shared_ptr<::arrow::Schema> schema;
};

Result<PartRead> read_part(const ParquetFooter& footer, int begin, int end, const std::vector<int>& roots) {
  std::vector<int> row_groups;
  for (int group = begin; group < end; ++group) row_groups.push_back(group);
  // Concurrent parts share the descriptor: Arrow's positional reads are safe
  // from several threads.
  KV_ASSIGN_OR_RETURN(ParquetBatchReader reader, footer.reader(footer.file(), row_groups, roots));
  PartRead part;
  part.schema = reader.schema();
  std::vector<BatchPtr> pending;
  bool done = false;
  while (!done) {
    KV_ASSIGN_OR_RETURN(BatchPtr batch, reader.next());
    done = batch == nullptr;
    if (!done) pending.push_back(std::move(batch));
    if (pending.size() == kBatchesPerChunk || (done && !pending.empty())) {
      KV_ASSIGN_OR_RETURN(BatchPtr chunk, concat_batches(std::move(pending)));
      pending.clear();
      part.chunks.push_back(std::move(chunk));
    }
  }
  return part;
}

// All rows of the open file, restricted to `fields` (see read_projected_parquet).
// A file of at least `parallel_rows` rows is read as one run of row groups per
// pool thread, at once; the runs are joined in file order, and the error of
// the first failing run is the one a serial read would have met first.
Result<BatchPtr> read_projected(const ParquetFooter& footer, std::span<const PayloadField> fields,
                                uint64_t parallel_rows) {
  if (fields.empty()) return empty_batch(footer.row_count());
  std::vector<int> roots;
  roots.reserve(fields.size());
  for (const PayloadField& field : fields) {
    KV_ASSIGN_OR_RETURN(const int root, footer.root_column(field.name));
    roots.push_back(root);
  }
  const int groups = footer.metadata().num_row_groups();
  size_t parts = 1;
  if (footer.row_count() >= parallel_rows) {
    parts = std::max<size_t>(1, std::min<size_t>(pool::thread_count(), static_cast<size_t>(groups)));
  }
  std::vector<std::optional<Result<PartRead>>> reads(parts);
  const auto read_one = [&](size_t part) {
    const int begin = static_cast<int>(static_cast<size_t>(groups) * part / parts);
    const int end = static_cast<int>(static_cast<size_t>(groups) * (part + 1) / parts);
    reads[part].emplace(read_part(footer, begin, end, roots));
  };
  if (parts == 1) {
    read_one(0);
  } else {
    parallel::parallel_map(parts, read_one);
  }
  std::vector<BatchPtr> batches;
  for (auto& read : reads) {
    if (!read->ok()) return std::move(*read).error();
    for (BatchPtr& chunk : read->value().chunks) batches.push_back(std::move(chunk));
  }
  if (batches.empty()) {
    // A file without rows yields no batch: present its columns with no rows.
    KV_ASSIGN_OR_RETURN(BatchPtr empty,
                        korvane::arrow::from_result(::arrow::RecordBatch::MakeEmpty(reads.front()->value().schema)));
    batches.push_back(std::move(empty));
  }
  reads.clear();
  KV_ASSIGN_OR_RETURN(BatchPtr joined, concat_batches(std::move(batches)));
  return alias_batch(std::move(joined), fields);
}

// The spelling of an edge endpoint column: `preferred` when the file has it,
// else `fallback`, else `missing_message`.
Result<std::string> endpoint_column(const ::arrow::Schema& schema, const char* preferred, const char* fallback,
                                    const char* missing_message) {
  if (korvane::arrow::find_field(schema, preferred) >= 0) return std::string(preferred);
  if (korvane::arrow::find_field(schema, fallback) >= 0) return std::string(fallback);
  return Error(missing_message);
}

struct EdgeEndpoints {
  std::string src;
  std::string dest;
};

Result<EdgeEndpoints> edge_endpoints(const ::arrow::Schema& schema) {
  EdgeEndpoints endpoints;
  KV_ASSIGN_OR_RETURN(endpoints.src,
                      endpoint_column(schema, "src_id", "src", "edges parquet must contain 'src_id' or 'src'"));
  KV_ASSIGN_OR_RETURN(endpoints.dest,
                      endpoint_column(schema, "dest_id", "dest", "edges parquet must contain 'dest_id' or 'dest'"));
  return endpoints;
}

bool is_endpoint_spelling(const std::string& name) {
  return name == "src" || name == "dest" || name == "src_id" || name == "dest_id";
}

}  // namespace

Result<std::shared_ptr<::arrow::Schema>> parquet_schema(const std::string& path) {
  KV_ASSIGN_OR_RETURN(ParquetFooter footer, ParquetFooter::open(path));
  return footer.schema();
}

std::vector<PayloadField> all_parquet_fields(const ::arrow::Schema& schema) {
  std::vector<PayloadField> fields;
  fields.reserve(static_cast<size_t>(schema.num_fields()));
  for (const auto& field : schema.fields()) fields.push_back(PayloadField::aliased(field->name(), field->name()));
  return fields;
}

Result<BatchPtr> read_projected_parquet(const std::string& path, std::span<const PayloadField> fields,
                                        uint64_t parallel_rows) {
  KV_ASSIGN_OR_RETURN(ParquetFooter footer, ParquetFooter::open(path));
  return read_projected(footer, fields, parallel_rows);
}

Result<TablePair> read_parquet_tables(const ParquetPaths& paths) {
  KV_ASSIGN_OR_RETURN(ParquetFooter nodes_footer, ParquetFooter::open(paths.nodes));
  const std::vector<PayloadField> node_fields = all_parquet_fields(*nodes_footer.schema());
  KV_ASSIGN_OR_RETURN(BatchPtr nodes, read_projected(nodes_footer, node_fields, kParallelReadRows));

  KV_ASSIGN_OR_RETURN(ParquetFooter edges_footer, ParquetFooter::open(paths.edges));
  const ::arrow::Schema& edges_schema = *edges_footer.schema();
  KV_ASSIGN_OR_RETURN(const EdgeEndpoints endpoints, edge_endpoints(edges_schema));
  std::vector<PayloadField> edge_fields;
  for (const auto& field : edges_schema.fields()) {
    const std::string& name = field->name();
    if (name == endpoints.src) {
      edge_fields.push_back(PayloadField::aliased(name, "src"));
    } else if (name == endpoints.dest) {
      edge_fields.push_back(PayloadField::aliased(name, "dest"));
    } else if (!is_endpoint_spelling(name)) {
      edge_fields.push_back(PayloadField::aliased(name, name));
    }
  }
  KV_ASSIGN_OR_RETURN(BatchPtr edges, read_projected(edges_footer, edge_fields, kParallelReadRows));
  return TablePair(std::move(nodes), std::move(edges));
}

Result<TablePair> read_parquet_topology(ParquetPaths& paths) {
  KV_ASSIGN_OR_RETURN(ParquetFooter nodes_footer, ParquetFooter::open(paths.nodes));
  const PayloadField node_id[] = {PayloadField::aliased("id", "id")};
  KV_ASSIGN_OR_RETURN(BatchPtr nodes, read_projected(nodes_footer, node_id, kParallelReadRows));

  KV_ASSIGN_OR_RETURN(ParquetFooter edges_footer, ParquetFooter::open(paths.edges));
  KV_ASSIGN_OR_RETURN(const EdgeEndpoints endpoints, edge_endpoints(*edges_footer.schema()));
  const PayloadField edge_fields[] = {PayloadField::aliased("id", "id"), PayloadField::aliased(endpoints.src, "src"),
                                      PayloadField::aliased(endpoints.dest, "dest")};
  KV_ASSIGN_OR_RETURN(BatchPtr edges, read_projected(edges_footer, edge_fields, kParallelReadRows));
  paths.nodes_identity = nodes_footer.identity();
  paths.edges_identity = edges_footer.identity();
  return TablePair(std::move(nodes), std::move(edges));
}

}  // namespace korvane::traversal::typed
