// `TypedStream`: the batch stream of a typed native search over one store
// (always used inside a `Managed`, see stream/managed.hpp).
//
// It owns the store, the serial cursor (created from the options when the
// stream was created) and the kernel. Each request drives the cursor with a
// `NativeSearchAdapter` over the store and returns the batch's owned paths
// with the cursor's statistics after it, to which the stats hook adds the
// store's own counters: nothing for the eager store (`NoStoreCounters`), the
// six payload counters for the Parquet-backed store (`ParquetStoreCounters`).
// An error of the search closes the cursor and is returned. `close` keeps the
// final statistics, closes the cursor and releases the store (closing its
// files) and the kernel.
//
// Thread safety: one thread at a time; the batches may run on any thread.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <utility>

#include "korvane/graph/typed/parquet_graph_store.hpp"
#include "korvane/traversal/engine/cursor.hpp"
#include "korvane/traversal/engine/search_adapter.hpp"
#include "korvane/traversal/search_stats.hpp"
#include "korvane/traversal/stream/native_batch_stream.hpp"
#include "korvane/traversal/typed/native_search_adapter.hpp"
#include "korvane/traversal/typed/owned_search_result.hpp"

namespace korvane::traversal::typed {

// The serial cursor of a typed search with state S.
template <class S>
using TypedCursor = engine::cursor::Cursor<S, engine::NoPayload>;

// Writes the six payload counters of a Parquet-backed store into `stats`:
// the records it materialised, and the four read counters of its nodes file
// and its edges file added together.
template <class N, class E>
void write_store_counters(const ParquetGraphStore<N, E>& store, SearchStats& stats) {
  const PayloadReadCounters nodes = store.nodes_file().counters();
  const PayloadReadCounters edges = store.edges_file().counters();
  stats.materialized_node_payloads = store.materialized_nodes();
  stats.materialized_edge_payloads = store.materialized_edges();
  stats.lazy_payload_read_calls = nodes.read_calls + edges.read_calls;
  stats.lazy_payload_requested_rows = nodes.requested_rows + edges.requested_rows;
  stats.lazy_payload_selected_rows = nodes.selected_rows + edges.selected_rows;
  stats.lazy_payload_row_groups = nodes.row_groups + edges.row_groups;
}

// The stats hook of the eager store: it has no counters of its own.
struct NoStoreCounters {
  template <class Store>
  void operator()(const Store&, SearchStats&) const {}
};

// The stats hook of the Parquet-backed store.
struct ParquetStoreCounters {
  template <class N, class E>
  void operator()(const ParquetGraphStore<N, E>& store, SearchStats& stats) const {
    write_store_counters(store, stats);
  }
};

template <class Store, class KernelAdapter, class StatsHook>
class TypedStream {
 public:
  using Cursor = TypedCursor<typename KernelAdapter::State>;

  TypedStream(std::unique_ptr<const Store> store, Cursor cursor, KernelAdapter kernel, StatsHook stats_hook)
      : store_(std::move(store)),
        cursor_(std::move(cursor)),
        kernel_(std::in_place, std::move(kernel)),
        stats_hook_(std::move(stats_hook)) {}
  TypedStream(TypedStream&&) noexcept = default;
  TypedStream& operator=(TypedStream&&) noexcept = default;

  stream::BatchOutcome next_batch(uint64_t batch_size) {
    if (store_ == nullptr) return std::optional<OwnedSearchResult>();
    const native::NativeSearchAdapter<Store, KernelAdapter> adapter(*store_, *kernel_);
    auto batch = cursor_.next_batch(adapter, batch_size);
    if (!batch.ok()) {
      cursor_.close();
      return std::move(batch).error();
    }
    SearchStats stats = this->stats();
    if (!batch->has_value()) return std::optional<OwnedSearchResult>();
    return std::optional<OwnedSearchResult>(OwnedSearchResult{std::move(**batch), stats});
  }

  SearchStats stats() const {
    if (store_ == nullptr) return final_stats_;
    SearchStats stats = cursor_.stats();
    stats_hook_(*store_, stats);
    return stats;
  }

  void close() {
    if (store_ == nullptr) return;
    final_stats_ = stats();
    cursor_.close();
    store_.reset();
    kernel_.reset();
  }

 private:
  std::unique_ptr<const Store> store_;  // until closed
  Cursor cursor_;
  std::optional<KernelAdapter> kernel_;  // until closed
  StatsHook stats_hook_;
  SearchStats final_stats_;  // taken at close
};

template <class Store, class KernelAdapter, class StatsHook>
TypedStream<Store, KernelAdapter, StatsHook> typed_stream(std::unique_ptr<const Store> store,
                                                          TypedCursor<typename KernelAdapter::State> cursor,
                                                          KernelAdapter kernel, StatsHook stats_hook) {
  return TypedStream<Store, KernelAdapter, StatsHook>(std::move(store), std::move(cursor), std::move(kernel),
                                                      std::move(stats_hook));
}

}  // namespace korvane::traversal::typed
