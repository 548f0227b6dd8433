// Building the repository from a nodes and an edges table (validation steps
// in their fixed order, preprocessing, CSR, payload tables), payload
// replacement, ID lookups and the lazily built members.
#include "korvane/graph/repo.hpp"

#include <algorithm>
#include <string>

#include "korvane/arrow/bounds.hpp"
#include "korvane/arrow/validate.hpp"
#include "korvane/graph/message.hpp"

namespace korvane::graph::repo {
namespace {

constexpr const char* kNodesContext = "validation failed for nodes table";
constexpr const char* kEdgesContext = "validation failed for edges table";
constexpr const char* kPayloadContext = "failed to build payload table";

Error row_count_mismatch(const char* table, int64_t rows, size_t expected) {
  return Error(message("projected ", table, " table has ", std::to_string(rows), " rows but topology expects ",
                       std::to_string(expected)));
}

// Arrow's structural check of a record batch (column count, lengths and
// types against the schema; no data is read).
Status arrow_structure(const ::arrow::RecordBatch& batch) {
  const ::arrow::Status valid = batch.Validate();
  if (!valid.ok()) return Error(valid.message());
  return ok_status();
}

}  // namespace

Status validate_type_col(const ::arrow::RecordBatch& batch, std::string_view table_name) {
  // A failed lookup is read as an absent column and its error is dropped, whereas id_mode passes
  // the same failure on because its columns are required.
  auto type = korvane::arrow::validate_field_exists(batch, "type");
  if (!type.ok()) {
    return ok_status();  // `type` is optional
  }
  if (!korvane::arrow::is_utf8_type(**type)) {
    return Error(message("validation failed for ", table_name, " table: 'type' must be a string when present"));
  }
  return ok_status();
}

Result<IdMode> id_mode(const ::arrow::RecordBatch& batch, std::string_view column) {
  KV_ASSIGN_OR_RETURN(auto type, korvane::arrow::validate_field_exists(batch, column));
  // The match is on the exact Arrow type: an Int64 or UInt32 column is not widened but falls
  // through to the error below.
  if (type->id() == ::arrow::Type::UINT64) {
    return IdMode::U64;
  }
  if (korvane::arrow::is_utf8_type(*type)) {
    return IdMode::Str;
  }
  return Error(message("'", column, "' must be UInt64 or string (actual type: ", korvane::arrow::type_text(*type), ")"));
}

Status require_mode(const ::arrow::RecordBatch& edges, std::string_view column, IdMode mode) {
  KV_ASSIGN_OR_RETURN(const IdMode actual, id_mode(edges, column));
  if (actual != mode) {
    return Error(message("'", column, "' must use the same ID type as nodes.id"));
  }
  return ok_status();
}

Result<std::shared_ptr<::arrow::RecordBatch>> strip_topology_columns(const ::arrow::RecordBatch& batch,
                                                                     std::initializer_list<std::string_view> names) {
  const auto& schema = *batch.schema();
  ::arrow::FieldVector fields;
  ::arrow::ArrayVector columns;
  for (int index = 0; index < schema.num_fields(); ++index) {
    const auto& field = schema.field(index);
    // Matching by name over the whole schema means fields (id, name, id, age) with names {"id"}
    // leave (name, age). A name that is absent from the batch is simply never matched.
    if (std::find(names.begin(), names.end(), field->name()) != names.end()) {
      continue;
    }
    fields.push_back(field);
    // This shares the array with the input batch; no column data is copied.
    columns.push_back(batch.column(index));
  }
  // The row count is passed explicitly because it cannot be derived once no columns remain: an
  // edges table of just id, src and dest becomes a batch with zero columns and the same number of
  // rows.
  auto payload = ::arrow::RecordBatch::Make(::arrow::schema(std::move(fields)), batch.num_rows(), std::move(columns));
  // RecordBatch::Make does not check its arguments, so the check happens here. set_payloads also
  // relies on it, as it makes no structural check of its own.
  KV_TRY_CONTEXT(arrow_structure(*payload), kPayloadContext);
  return payload;
}

Result<Repo> Repo::from_tables(std::shared_ptr<::arrow::RecordBatch> nodes,
                               std::shared_ptr<::arrow::RecordBatch> edges) {
  KV_CHECK(nodes != nullptr && edges != nullptr, "graph tables must not be null");
  // Column lengths that disagree with the row count, or offsets and views
  // beyond their buffers, can only come from a broken producer; refuse them
  // before any column is read.
  KV_TRY_CONTEXT(arrow_structure(*nodes), kNodesContext);
  // Each step takes nodes before edges, but a step covers both tables before the next begins, so a
  // structural fault in edges is reported ahead of bad column contents in nodes.
  KV_TRY_CONTEXT(arrow_structure(*edges), kEdgesContext);
  // Every column's offsets and views lie inside their buffers, so that the ID
  // columns read here and payload cells read by a search stay in bounds.
  KV_TRY_CONTEXT(korvane::arrow::validate_columns(*nodes), kNodesContext);
  KV_TRY_CONTEXT(korvane::arrow::validate_columns(*edges), kEdgesContext);
  // No context is added here because validate_type_col already puts the table name and the same
  // prefix into its message.
  KV_TRY(validate_type_col(*nodes, "nodes"));
  KV_TRY(validate_type_col(*edges, "edges"));
  // The type of nodes.id decides the mode for the whole graph. The three edge ID columns must
  // agree with it, since a single preprocess function then reads all four columns as that type.
  KV_ASSIGN_OR_RETURN_CONTEXT(const IdMode mode, id_mode(*nodes, "id"), kNodesContext);
  KV_TRY_CONTEXT(require_mode(*edges, "id", mode), kEdgesContext);
  KV_TRY_CONTEXT(require_mode(*edges, "src", mode), kEdgesContext);
  KV_TRY_CONTEXT(require_mode(*edges, "dest", mode), kEdgesContext);

  KV_ASSIGN_OR_RETURN(Preprocessed preprocessed,
                      mode == IdMode::U64 ? preprocess_u64(*nodes, *edges) : preprocess_str(*nodes, *edges));
  const auto node_count = static_cast<size_t>(nodes->num_rows());
  KV_ASSIGN_OR_RETURN_CONTEXT(csr::Csr csr, csr::build_csr(node_count, preprocessed.pairs),
                              "failed to construct CSR");
  preprocessed.pairs = {};  // release before the payload tables are built

  // Just the ID columns are dropped, so `type` stays in both payload tables, and a nodes column
  // that happens to be called "src" is kept too.
  KV_ASSIGN_OR_RETURN(auto node_payloads, strip_topology_columns(*nodes, {"id"}));
  KV_ASSIGN_OR_RETURN(auto edge_payloads, strip_topology_columns(*edges, {"id", "src", "dest"}));

  // Members are filled in after the last step that can fail, so a partly built repository is never
  // returned.
  Repo repo;
  repo.identity_ = std::move(preprocessed.identity);
  repo.csr_ = std::move(csr);
  repo.node_payloads_ = std::move(node_payloads);
  repo.edge_payloads_ = std::move(edge_payloads);
  repo.node_count_ = node_count;
  repo.edge_count_ = static_cast<size_t>(edges->num_rows());
  return repo;
}

Status Repo::set_payloads(std::shared_ptr<::arrow::RecordBatch> nodes, std::shared_ptr<::arrow::RecordBatch> edges) {
  KV_CHECK(nodes != nullptr && edges != nullptr, "payload tables must not be null");
  if (static_cast<size_t>(nodes->num_rows()) != node_count_) {
    return row_count_mismatch("nodes", nodes->num_rows(), node_count_);
  }
  if (static_cast<size_t>(edges->num_rows()) != edge_count_) {
    return row_count_mismatch("edges", edges->num_rows(), edge_count_);
  }
  // The new tables need no ID columns, and any they have are dropped unread: rows are matched to
  // nodes and edges by position alone, so they must be in the order of the original tables.
  KV_ASSIGN_OR_RETURN(auto node_payloads, strip_topology_columns(*nodes, {"id"}));
  KV_ASSIGN_OR_RETURN(auto edge_payloads, strip_topology_columns(*edges, {"id", "src", "dest"}));
  KV_TRY_CONTEXT(korvane::arrow::validate_columns(*node_payloads), kNodesContext);
  KV_TRY_CONTEXT(korvane::arrow::validate_columns(*edge_payloads), kEdgesContext);
  // Both replacements are ready and checked by now, so the two tables change together or not at
  // all. A caller holding a copy of the old shared pointer keeps the old batch alive.
  node_payloads_ = std::move(node_payloads);
  edge_payloads_ = std::move(edge_payloads);
  return ok_status();
}

std::optional<uint32_t> Repo::internal_node(GraphId id) const {
  if (const auto* dense = std::get_if<DenseIdentity>(&identity_)) {
    // A dense ID is its own row: with 3 nodes, 2 gives 2 and 3 gives no match. The comparison is
    // made in 64 bits before narrowing, otherwise 4294967296 would be cut to 0 and match the first
    // node.
    if (id.is_u64() && id.as_u64() < dense->node_count) {
      return static_cast<uint32_t>(id.as_u64());
    }
    return std::nullopt;
  }
  if (const auto* u64 = std::get_if<U64Identity>(&identity_)) {
    if (!id.is_u64()) return std::nullopt;
    const auto found = u64->node_index.find(id.as_u64());
    if (found == u64->node_index.end()) return std::nullopt;
    return found->second;
  }
  // StrIdentity is the one alternative left. If Identity gains another, it needs its own branch
  // above, or std::get throws here.
  const auto& str = std::get<StrIdentity>(identity_);
  if (!id.is_str()) return std::nullopt;
  const auto found = str.node_index.find(id.as_str());
  if (found == str.node_index.end()) return std::nullopt;
  return found->second;
}

std::optional<GraphId> Repo::external_node(uint32_t node) const {
  // This bound also protects the unchecked node_ids indexing below, which relies on one entry per
  // node row.
  if (node >= node_count_) return std::nullopt;
  if (std::holds_alternative<DenseIdentity>(identity_)) return GraphId(uint64_t{node});
  if (const auto* u64 = std::get_if<U64Identity>(&identity_)) return GraphId(u64->node_ids[node]);
  return GraphId(std::get<StrIdentity>(identity_).node_ids[node]);
}

std::optional<GraphId> Repo::external_edge(uint32_t edge) const {
  // The argument is an edges-table row, not a CSR slot; take it from edge_ids()[slot] when walking
  // adjacency, because slots are grouped by source node.
  if (edge >= edge_count_) return std::nullopt;
  if (std::holds_alternative<DenseIdentity>(identity_)) return GraphId(uint64_t{edge});
  if (const auto* u64 = std::get_if<U64Identity>(&identity_)) return GraphId(u64->edge_ids[edge]);
  return GraphId(std::get<StrIdentity>(identity_).edge_ids[edge]);
}

const IncomingCsr& Repo::incoming() const {
  return incoming_->get_or_init([this] { return build_incoming_csr(node_count_, csr_.offsets, csr_.targets); });
}

const std::vector<uint64_t>& Repo::out_degrees() const {
  return out_degrees_->get_or_init([this] { return degrees_from_offsets(csr_.offsets); });
}

const std::vector<uint64_t>& Repo::in_degrees() const {
  // Filling this cell fills the incoming() cell on the way. That nesting must stay one-way: if
  // building the reverse adjacency asked for in_degrees(), the two initializers would wait on each
  // other.
  return in_degrees_->get_or_init([this] { return degrees_from_offsets(incoming().offsets); });
}

const std::vector<uint64_t>& Repo::degrees() const {
  return degrees_->get_or_init([this] { return compute_degrees(); });
}

std::vector<uint64_t> Repo::compute_degrees() const {
  const auto& out_offsets = csr_.offsets;
  const auto& in_offsets = incoming().offsets;
  std::vector<uint64_t> degrees(node_count_);
  for (size_t node = 0; node < node_count_; ++node) {
    // A self-loop counts twice, once in each direction. With edges 0->1 and 1->1, the outgoing
    // offsets are {0,1,2} and the incoming {0,0,2}, so node 1 gets (2-1) + (2-0) = 3. The first
    // operand is widened so that the sum is taken in 64 bits and cannot wrap at 32.
    degrees[node] = uint64_t{out_offsets[node + 1] - out_offsets[node]} + (in_offsets[node + 1] - in_offsets[node]);
  }
  return degrees;
}

}  // namespace korvane::graph::repo
