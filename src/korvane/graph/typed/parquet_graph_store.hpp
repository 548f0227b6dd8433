// `ParquetGraphStore<N, E>`: the graph store of a lazily loaded graph. It
// reads payload rows from the graph's Parquet files only when they are first
// needed and keeps each decoded record in its row's slot for the store's
// life, so a row is read at most once per store.
//
// - `node` / `edge`: the row's record, read alone when its slot is empty.
// - `prefetch_outgoing`: the nodes about to be expanded, their out-edges and
//   targets, filled with at most one read of each file.
// - A fill checks every candidate row ("{} row {} is out of range", with node
//   or edge), drops rows already filled, sorts and dedupes the rest and reads
//   them with one `read_many`; a failed read fills nothing, so a later access
//   tries again. The first record stored in a slot stays; `materialized_nodes`
//   and `materialized_edges` count the slots this store filled.
// - With no node (edge) fields, records are built without touching the file
//   (and still counted).
//
// Opening checks that the nodes file has one row per node and the edges file
// one row per edge, and that each file is still what it was when the graph's
// topology was read from it (its identity, where the paths carry one), so a
// file rewritten since the graph was loaded is refused instead of yielding
// another row's payloads; every read checks the open file's size and
// modification time again (ParquetPayloadFile), for a rewrite while the store
// is open.
//
// Thread safety: see GraphStore; the counters are atomic. Records and
// adjacency lists stay valid as long as the store.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "korvane/fill_once_slots.hpp"
#include "korvane/graph/message.hpp"
#include "korvane/graph/typed/graph_store.hpp"
#include "korvane/graph/typed/parquet_paths.hpp"
#include "korvane/graph/typed/parquet_payload_file.hpp"
#include "korvane/graph/typed/store_topology.hpp"

namespace korvane::traversal::typed {

using native::GraphId;
using native::GraphOwner;
using native::OutgoingEdge;

// "parquet file {} has {} rows but the graph has {} {}s" unless the file's row
// count is `expected`.
Status check_file_rows(const ParquetPayloadFile& file, uint64_t expected, const char* kind);

// "parquet file {} changed since the graph was loaded" unless the file's
// identity is `loaded` (nothing is checked without one).
Status check_file_identity(const ParquetPayloadFile& file, const std::optional<ParquetFileIdentity>& loaded);

template <DecodePayload N, DecodePayload E>
class ParquetGraphStore final : public native::GraphStore<N, E> {
 public:
  // Opens the nodes file and then the edges file (their open and metadata
  // errors pass unchanged), then checks both row counts against the graph,
  // then both files' identities against the ones in `paths`.
  static Result<std::unique_ptr<ParquetGraphStore>> from_owner(GraphOwner graph, const ParquetPaths& paths,
                                                               std::vector<PayloadField> node_fields,
                                                               std::vector<PayloadField> edge_fields) {
    std::unique_ptr<ParquetGraphStore> store(
        new ParquetGraphStore(std::move(graph), std::move(node_fields), std::move(edge_fields)));
    KV_ASSIGN_OR_RETURN(store->nodes_file_, ParquetPayloadFile::open(paths.nodes));
    KV_ASSIGN_OR_RETURN(store->edges_file_, ParquetPayloadFile::open(paths.edges));
    KV_TRY(check_file_rows(*store->nodes_file_, store->topology_.node_count(), "node"));
    KV_TRY(check_file_rows(*store->edges_file_, store->topology_.edge_count(), "edge"));
    KV_TRY(check_file_identity(*store->nodes_file_, paths.nodes_identity));
    KV_TRY(check_file_identity(*store->edges_file_, paths.edges_identity));
    return store;
  }

  Result<std::optional<uint32_t>> resolve_node(GraphId id) const override { return topology_.resolve_node(id); }
  Result<std::optional<GraphId>> external_node(uint32_t node) const override { return topology_.external_node(node); }
  Result<std::optional<GraphId>> external_edge(uint32_t edge) const override { return topology_.external_edge(edge); }
  std::optional<uint64_t> dense_node_count() const override { return topology_.node_count(); }
  Result<std::span<const OutgoingEdge>> outgoing(uint32_t node) const override { return topology_.outgoing(node); }

  Status prefetch_outgoing(std::span<const uint32_t> nodes) const override {
    std::vector<uint64_t> node_rows;
    std::vector<uint64_t> edge_rows;
    const bool want_nodes = !node_fields_.empty();
    const bool want_edges = !edge_fields_.empty();
    for (const uint32_t node : nodes) {
      if (want_nodes) node_rows.push_back(node);
      KV_ASSIGN_OR_RETURN(const std::span<const OutgoingEdge> out, topology_.outgoing(node));
      for (const OutgoingEdge& edge : out) {
        if (want_edges) edge_rows.push_back(edge.edge);
        if (want_nodes) node_rows.push_back(edge.target);
      }
    }
    KV_TRY(fill(node_slots_, *nodes_file_, node_fields_, materialized_nodes_, "node", std::move(node_rows)));
    return fill(edge_slots_, *edges_file_, edge_fields_, materialized_edges_, "edge", std::move(edge_rows));
  }

  Result<std::reference_wrapper<const N>> node(uint32_t node) const override {
    return record(node_slots_, *nodes_file_, node_fields_, materialized_nodes_, "node", node);
  }
  Result<std::reference_wrapper<const E>> edge(uint32_t edge) const override {
    return record(edge_slots_, *edges_file_, edge_fields_, materialized_edges_, "edge", edge);
  }

  uint64_t materialized_nodes() const { return materialized_nodes_.load(std::memory_order_relaxed); }
  uint64_t materialized_edges() const { return materialized_edges_.load(std::memory_order_relaxed); }
  const ParquetPayloadFile& nodes_file() const { return *nodes_file_; }
  const ParquetPayloadFile& edges_file() const { return *edges_file_; }

 private:
  ParquetGraphStore(GraphOwner graph, std::vector<PayloadField> node_fields, std::vector<PayloadField> edge_fields)
      : topology_(std::move(graph)),
        node_fields_(std::move(node_fields)),
        edge_fields_(std::move(edge_fields)),
        node_slots_(topology_.node_count()),
        edge_slots_(topology_.edge_count()) {}

  template <class T>
  static Status fill(FillOnceSlots<T>& slots, const ParquetPayloadFile& file, const std::vector<PayloadField>& fields,
                     std::atomic<uint64_t>& filled, const char* kind, std::vector<uint64_t> candidates) {
    for (const uint64_t row : candidates) {
      if (row >= slots.size()) return native::row_out_of_range(kind, row);
    }
    std::erase_if(candidates, [&](uint64_t row) { return slots.get(row) != nullptr; });
    if (candidates.empty()) return ok_status();
    std::sort(candidates.begin(), candidates.end());
    candidates.erase(std::unique(candidates.begin(), candidates.end()), candidates.end());
    KV_ASSIGN_OR_RETURN(auto records, read_many<T>(file, fields, candidates));
    for (auto& [row, record] : records) {
      if (slots.try_fill(row, std::move(record))) filled.fetch_add(1, std::memory_order_relaxed);
    }
    return ok_status();
  }

  template <class T>
  static Result<std::reference_wrapper<const T>> record(FillOnceSlots<T>& slots, const ParquetPayloadFile& file,
                                                        const std::vector<PayloadField>& fields,
                                                        std::atomic<uint64_t>& filled, const char* kind,
                                                        uint32_t row) {
    if (row >= slots.size()) return native::row_out_of_range(kind, row);
    if (const T* stored = slots.get(row)) return std::cref(*stored);
    KV_TRY(fill(slots, file, fields, filled, kind, {row}));
    // Filled by this call, or by a concurrent one that won the slot.
    return std::cref(slots.wait(row));
  }

  native::StoreTopology topology_;
  std::unique_ptr<ParquetPayloadFile> nodes_file_;
  std::unique_ptr<ParquetPayloadFile> edges_file_;
  std::vector<PayloadField> node_fields_;
  std::vector<PayloadField> edge_fields_;
  mutable FillOnceSlots<N> node_slots_;
  mutable FillOnceSlots<E> edge_slots_;
  mutable std::atomic<uint64_t> materialized_nodes_{0};
  mutable std::atomic<uint64_t> materialized_edges_{0};
};

}  // namespace korvane::traversal::typed
