// The typed native runs and streams: a typed kernel searched on the serial
// cursor over a graph store, either run to completion or handed out as a
// batch stream.
//
//   run_typed_payloads        eager store over given records (both eager runs)
//   run_typed_eager           records decoded for this run only
//   run_typed_eager_cached    records of the typed payload cache
//   run_typed_parquet_lazy    Parquet-backed store: payload rows read on demand
//   stream_typed_eager_cached stream over the cached records
//   stream_typed_parquet_lazy stream over the Parquet-backed store
//
// Runs build their store, search to the end on the calling thread and drop
// the store. The eager runs report the six payload counters as 0; the lazy
// run writes them from its store at the end.
//
// Streams create their cursor at once (option errors are returned then) and
// are a `Managed` around a `Deferred`: the store is built by the first
// request with a batch size of at least 1 (decoding the cached records, or
// opening the Parquet files), so a stream closed before that touches no file
// and decodes nothing. The built stream is a `Managed` around a `TypedStream`.
// Its builder holds the graph's handle, so the graph stays alive (and its
// handle counted) until the stream closes.
//
// Typed kernels always run serially: the `parallel` option has no effect.
// Errors of every step are returned unchanged.
//
// Thread safety: runs and stream creation run on the calling thread (the
// cache on the Graph object's thread); a stream's batches on whichever thread
// asks, one at a time.
#pragma once

#include <memory>
#include <utility>
#include <vector>

#include "korvane/error.hpp"
#include "korvane/graph/graph.hpp"
#include "korvane/graph/typed/eager_graph_store.hpp"
#include "korvane/graph/typed/parquet_graph_store.hpp"
#include "korvane/graph/typed/parquet_paths.hpp"
#include "korvane/graph/typed/record_batches.hpp"
#include "korvane/traversal/engine/drivers.hpp"
#include "korvane/traversal/run_options.hpp"
#include "korvane/traversal/stream/deferred.hpp"
#include "korvane/traversal/stream/managed.hpp"
#include "korvane/traversal/stream/native_batch_stream.hpp"
#include "korvane/traversal/typed/native_search_adapter.hpp"
#include "korvane/traversal/typed/owned_search_result.hpp"
#include "korvane/traversal/typed/typed_kernel.hpp"
#include "korvane/traversal/typed/typed_payload_cache.hpp"
#include "korvane/traversal/typed/typed_stream.hpp"

namespace korvane::traversal::typed {

template <TypedKernel K>
using EagerStoreOf = native::EagerGraphStore<typename K::NodeRecord, typename K::EdgeRecord>;
template <TypedKernel K>
using ParquetStoreOf = ParquetGraphStore<typename K::NodeRecord, typename K::EdgeRecord>;

// The serial search of `kernel` over `store`.
template <TypedKernel K, class Store>
Result<OwnedSearchResult> search_store(const Store& store, const TypedKernelAdapter<K>& kernel,
                                       algo::RunOptions options) {
  const native::NativeSearchAdapter<Store, TypedKernelAdapter<K>> adapter(store, kernel);
  return engine::search_serial(adapter, std::move(options));
}

// An eager store over the borrowed graph and records (their lengths are
// checked against the graph), searched to the end.
template <TypedKernel K>
Result<OwnedSearchResult> run_typed_payloads(const graph::Graph& graph, K kernel,
                                             const std::vector<typename K::NodeRecord>& nodes,
                                             const std::vector<typename K::EdgeRecord>& edges,
                                             algo::RunOptions options) {
  using Store = EagerStoreOf<K>;
  KV_ASSIGN_OR_RETURN(const Store store,
                      Store::create(native::GraphOwner::borrowed(graph), Store::NodeRecords::borrowed(nodes),
                                    Store::EdgeRecords::borrowed(edges)));
  return search_store(store, TypedKernelAdapter<K>{std::move(kernel)}, std::move(options));
}

// Decodes the records for this run alone (node records from a batch without
// columns, edge records from the edge table projected to the kernel's edge
// fields), then `run_typed_payloads`.
template <TypedKernel K>
Result<OwnedSearchResult> run_typed_eager(const graph::Graph& graph, K kernel, algo::RunOptions options) {
  KV_ASSIGN_OR_RETURN(const BatchPtr node_batch,
                      empty_batch(static_cast<uint64_t>(graph.repo.node_payloads()->num_rows())));
  KV_ASSIGN_OR_RETURN(const BatchPtr edge_batch, project_batch(graph.repo.edge_payloads(), kernel.edge_fields()));
  KV_ASSIGN_OR_RETURN(const auto nodes, decode_all<typename K::NodeRecord>(*node_batch));
  KV_ASSIGN_OR_RETURN(const auto edges, decode_all<typename K::EdgeRecord>(*edge_batch));
  return run_typed_payloads(graph, std::move(kernel), nodes, edges, std::move(options));
}

// The records of the kernel's cache slot (decoded and stored on first use),
// then `run_typed_payloads`.
template <TypedKernel K>
Result<OwnedSearchResult> run_typed_eager_cached(const graph::Graph& graph, const TypedPayloadCache& cache,
                                                 K kernel, algo::RunOptions options) {
  KV_ASSIGN_OR_RETURN(const auto slot, payload_slot(cache, kernel));
  KV_ASSIGN_OR_RETURN(const auto payloads, cached_payloads(*slot, graph, kernel));
  return run_typed_payloads(graph, std::move(kernel), *payloads->nodes, *payloads->edges, std::move(options));
}

// A Parquet-backed store over the graph's files (no node fields, the
// kernel's edge fields), searched to the end; the six payload counters come
// from the store.
template <TypedKernel K>
Result<OwnedSearchResult> run_typed_parquet_lazy(const graph::Graph& graph, const ParquetPaths& paths, K kernel,
                                                 algo::RunOptions options) {
  std::vector<PayloadField> edge_fields = kernel.edge_fields();
  KV_ASSIGN_OR_RETURN(const auto store, ParquetStoreOf<K>::from_owner(native::GraphOwner::borrowed(graph), paths,
                                                                      {}, std::move(edge_fields)));
  KV_ASSIGN_OR_RETURN(OwnedSearchResult result,
                      search_store(*store, TypedKernelAdapter<K>{std::move(kernel)}, std::move(options)));
  write_store_counters(*store, result.stats);
  return result;
}

// A stream over the kernel's cache slot, which is found or created now;
// the records are decoded (or found) by the first batch request.
template <TypedKernel K>
Result<std::unique_ptr<stream::NativeBatchStream>> stream_typed_eager_cached(
    std::shared_ptr<const graph::Graph> graph, const TypedPayloadCache& cache, K kernel, algo::RunOptions options) {
  using Store = EagerStoreOf<K>;
  KV_ASSIGN_OR_RETURN(std::shared_ptr<SlotOf<K>> slot, payload_slot(cache, kernel));
  KV_ASSIGN_OR_RETURN(TypedCursor<typename K::State> cursor,
                      TypedCursor<typename K::State>::create(std::move(options)));
  return stream::managed(stream::deferred(
      [cursor = std::move(cursor), kernel = std::move(kernel), slot = std::move(slot),
       graph = std::move(graph)]() mutable -> Result<std::unique_ptr<stream::NativeBatchStream>> {
        KV_ASSIGN_OR_RETURN(const auto payloads, cached_payloads(*slot, *graph, kernel));
        // The records were decoded from this graph's own tables.
        KV_ASSIGN_OR_RETURN(Store store, Store::create(native::GraphOwner::shared(std::move(graph)),
                                                       Store::NodeRecords::shared(payloads->nodes),
                                                       Store::EdgeRecords::shared(payloads->edges)));
        return stream::managed(typed_stream(std::make_unique<const Store>(std::move(store)), std::move(cursor),
                                            TypedKernelAdapter<K>{std::move(kernel)}, NoStoreCounters{}));
      }));
}

// A stream over a Parquet-backed store of the graph's files, which the first
// batch request opens.
template <TypedKernel K>
Result<std::unique_ptr<stream::NativeBatchStream>> stream_typed_parquet_lazy(
    std::shared_ptr<const graph::Graph> graph, ParquetPaths paths, K kernel, algo::RunOptions options) {
  KV_ASSIGN_OR_RETURN(TypedCursor<typename K::State> cursor,
                      TypedCursor<typename K::State>::create(std::move(options)));
  return stream::managed(stream::deferred(
      [cursor = std::move(cursor), paths = std::move(paths), kernel = std::move(kernel),
       graph = std::move(graph)]() mutable -> Result<std::unique_ptr<stream::NativeBatchStream>> {
        std::vector<PayloadField> edge_fields = kernel.edge_fields();
        KV_ASSIGN_OR_RETURN(std::unique_ptr<ParquetStoreOf<K>> store,
                            ParquetStoreOf<K>::from_owner(native::GraphOwner::shared(std::move(graph)), paths, {},
                                                          std::move(edge_fields)));
        return stream::managed(typed_stream(std::unique_ptr<const ParquetStoreOf<K>>(std::move(store)),
                                            std::move(cursor), TypedKernelAdapter<K>{std::move(kernel)},
                                            ParquetStoreCounters{}));
      }));
}

}  // namespace korvane::traversal::typed
