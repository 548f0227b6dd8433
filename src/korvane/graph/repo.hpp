// The graph repository: the immutable in-memory graph built from a nodes and
// an edges Arrow record batch.
//
// Internal node and edge indices are row positions (u32). The repository keeps
// the external-to-internal ID mapping (`Identity`), the outgoing adjacency as
// CSR arrays, the payload tables (the input tables without their ID columns),
// and four lazily built members (reverse adjacency and three degree vectors)
// in one-time cells.
//
// Thread safety: after `from_tables` the repository is read-only and may be
// shared by any number of threads; the lazy members may be filled from any
// thread (exactly one thread computes each, the others wait). `set_payloads`
// needs exclusive access. References returned by the accessors stay valid
// while the repository lives; payload table pointers are replaced (not
// invalidated in place) by `set_payloads`.
#pragma once

#include <concepts>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string_view>
#include <variant>
#include <vector>

#include <absl/container/flat_hash_map.h>
#include <arrow/record_batch.h>

#include "korvane/error.hpp"
#include "korvane/graph/csr.hpp"
#include "korvane/graph/ids.hpp"
#include "korvane/once_cell.hpp"

namespace korvane::graph::repo {

enum class IdMode : uint8_t { U64, Str };

// Node IDs are 0..n-1 and edge IDs 0..m-1 in row order: no maps are kept.
struct DenseIdentity {
  size_t node_count = 0;
  size_t edge_count = 0;
};

struct U64Identity {
  absl::flat_hash_map<uint64_t, uint32_t> node_index;
  std::vector<uint64_t> node_ids;
  std::vector<uint64_t> edge_ids;
};

// String IDs: every node ID's bytes are stored once (in `text`), viewed by both
// the map key and the `node_ids` entry; edge IDs likewise.
struct StrIdentity {
  std::unique_ptr<char[]> node_text;
  std::unique_ptr<char[]> edge_text;
  absl::flat_hash_map<std::string_view, uint32_t> node_index;
  std::vector<std::string_view> node_ids;
  std::vector<std::string_view> edge_ids;
};

using Identity = std::variant<DenseIdentity, U64Identity, StrIdentity>;

// The reverse adjacency: for node v the incoming entries are
// sources[offsets[v] .. offsets[v+1]), in ascending source order.
struct IncomingCsr {
  std::vector<uint32_t> offsets;
  std::vector<uint32_t> sources;
};

class Repo {
 public:
  // Validates both tables and builds the repository (both batches are
  // consumed). The first failure, in the fixed order of checks, is returned.
  // Before any check of the columns' contents, every column of both tables
  // passes Arrow's structural validation and `korvane::arrow::validate_bounds`
  // ("validation failed for {} table: '{}' holds invalid Arrow data: ..."), so
  // payload columns are safe to read by any reader afterwards.
  static Result<Repo> from_tables(std::shared_ptr<arrow::RecordBatch> nodes,
                                  std::shared_ptr<arrow::RecordBatch> edges);

  Repo(Repo&&) noexcept = default;
  Repo& operator=(Repo&&) noexcept = default;

  // Replaces both payload tables with the given tables minus their topology
  // columns. Row counts must match: "projected nodes table has {} rows but
  // topology expects {}" (likewise edges); then every payload column is
  // checked with `korvane::arrow::validate_bounds` as in `from_tables`. On
  // failure nothing changes.
  // Needs exclusive access; identity, adjacency and lazy members stay.
  Status set_payloads(std::shared_ptr<arrow::RecordBatch> nodes, std::shared_ptr<arrow::RecordBatch> edges);

  // External/internal ID lookups; never fail. An ID of the other kind than
  // the graph's never matches. Returned GraphIds borrow the repository.
  std::optional<uint32_t> internal_node(GraphId id) const;
  std::optional<GraphId> external_node(uint32_t node) const;
  std::optional<GraphId> external_edge(uint32_t edge) const;

  const Identity& identity() const { return identity_; }
  size_t node_count() const { return node_count_; }
  size_t edge_count() const { return edge_count_; }
  const std::shared_ptr<arrow::RecordBatch>& node_payloads() const { return node_payloads_; }
  const std::shared_ptr<arrow::RecordBatch>& edge_payloads() const { return edge_payloads_; }

  // The outgoing adjacency (csr::Csr): node v's slots are offsets[v] ..
  // offsets[v+1]; each slot names its target node and its edge (edges-table row).
  const std::vector<uint32_t>& offsets() const { return csr_.offsets; }
  const std::vector<uint32_t>& targets() const { return csr_.targets; }
  const std::vector<uint32_t>& edge_ids() const { return csr_.edge_ids; }
  uint64_t out_degree(uint32_t node) const { return csr_.offsets[node + 1] - csr_.offsets[node]; }

  // Lazily built on first use, then kept.
  const IncomingCsr& incoming() const;
  const std::vector<uint64_t>& out_degrees() const;
  const std::vector<uint64_t>& in_degrees() const;
  const std::vector<uint64_t>& degrees() const;

 private:
  Repo() = default;
  std::vector<uint64_t> compute_degrees() const;

  Identity identity_;
  csr::Csr csr_;
  std::shared_ptr<arrow::RecordBatch> node_payloads_;
  std::shared_ptr<arrow::RecordBatch> edge_payloads_;
  size_t node_count_ = 0;
  size_t edge_count_ = 0;
  // Boxed so the repository stays movable.
  std::unique_ptr<OnceCell<IncomingCsr>> incoming_ = std::make_unique<OnceCell<IncomingCsr>>();
  std::unique_ptr<OnceCell<std::vector<uint64_t>>> out_degrees_ = std::make_unique<OnceCell<std::vector<uint64_t>>>();
  std::unique_ptr<OnceCell<std::vector<uint64_t>>> in_degrees_ = std::make_unique<OnceCell<std::vector<uint64_t>>>();
  std::unique_ptr<OnceCell<std::vector<uint64_t>>> degrees_ = std::make_unique<OnceCell<std::vector<uint64_t>>>();
};

// The ID lookups that code generic over graphs relies on (static dispatch).
template <class R>
concept GraphRepo = requires(const R& repo, GraphId id, uint32_t index) {
  { repo.internal_node(id) } -> std::same_as<std::optional<uint32_t>>;
  { repo.external_node(index) } -> std::same_as<std::optional<GraphId>>;
  { repo.external_edge(index) } -> std::same_as<std::optional<GraphId>>;
};
static_assert(GraphRepo<Repo>);

// The steps of Repo::from_tables, in the order it runs them (exposed for
// tests and for other readers of node and edge tables).

// The optional `type` column must be a string column:
// "validation failed for {} table: 'type' must be a string when present".
Status validate_type_col(const arrow::RecordBatch& batch, std::string_view table_name);
// The ID kind of `column`: "Missing the '{}' column" or
// "'{}' must be UInt64 or string (actual type: {})".
Result<IdMode> id_mode(const arrow::RecordBatch& batch, std::string_view column);
// id_mode of an edges column, which must be `mode`:
// "'{}' must use the same ID type as nodes.id".
Status require_mode(const arrow::RecordBatch& edges, std::string_view column, IdMode mode);

// Checks every ID row (nulls, duplicates, references, row range) and builds
// the identity and the edge pairs; the first failing row, check by check,
// is reported.
struct Preprocessed {
  Identity identity;
  std::vector<std::pair<uint32_t, uint32_t>> pairs;  // (source, destination) per edge row
};
Result<Preprocessed> preprocess_u64(const arrow::RecordBatch& nodes, const arrow::RecordBatch& edges);
Result<Preprocessed> preprocess_str(const arrow::RecordBatch& nodes, const arrow::RecordBatch& edges);

// The batch without the columns named in `names` (all of them, duplicates
// included): field definitions, order and row count kept, schema metadata
// dropped. An Arrow refusal gets the context "failed to build payload table".
Result<std::shared_ptr<arrow::RecordBatch>> strip_topology_columns(const arrow::RecordBatch& batch,
                                                                   std::initializer_list<std::string_view> names);

// The reverse adjacency and the degree vectors (computed by the lazy accessors).
IncomingCsr build_incoming_csr(size_t node_count, const std::vector<uint32_t>& offsets,
                               const std::vector<uint32_t>& targets);
std::vector<uint64_t> degrees_from_offsets(const std::vector<uint32_t>& offsets);

}  // namespace korvane::graph::repo
