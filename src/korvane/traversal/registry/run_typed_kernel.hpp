// `RunTypedKernel`: the runner of a typed native kernel, built by a
// `TypedKernelEntry`. Its operations, in this order:
//
//   stream_eager_cached(graph, cache, options)  stream over cached records
//   stream_parquet_lazy(graph, paths, options)  stream over the Parquet files
//   run_eager(graph, options)                   run, records decoded for it
//   run_eager_cached(graph, cache, options)     run over cached records
//   run_parquet_lazy(graph, paths, options)     run over the Parquet files
//
// (see typed/typed_runs.hpp for what each does). Graphs whose payloads are
// in memory use the cached operations; lazily loaded graphs the Parquet ones.
// Streams hold the graph's handle until they close. Errors of the runs and
// streams are passed on unchanged.
//
// Thread safety: a runner never changes after it is built; every operation
// works on a fresh copy of its kernel, so one runner may serve any number of
// runs and streams. The cache's map is single-threaded: call the cached
// operations from the one thread that uses the cache (typed_payload_cache.hpp).
#pragma once

#include <memory>

#include "korvane/error.hpp"
#include "korvane/graph/graph.hpp"
#include "korvane/graph/typed/parquet_paths.hpp"
#include "korvane/traversal/run_options.hpp"
#include "korvane/traversal/stream/native_batch_stream.hpp"
#include "korvane/traversal/typed/owned_search_result.hpp"
#include "korvane/traversal/typed/typed_payload_cache.hpp"

namespace korvane::traversal::registry {

class RunTypedKernel {
 public:
  virtual ~RunTypedKernel() = default;

  virtual Result<std::unique_ptr<stream::NativeBatchStream>> stream_eager_cached(
      std::shared_ptr<const graph::Graph> graph, const typed::TypedPayloadCache& cache,
      algo::RunOptions options) const = 0;
  virtual Result<std::unique_ptr<stream::NativeBatchStream>> stream_parquet_lazy(
      std::shared_ptr<const graph::Graph> graph, typed::ParquetPaths paths, algo::RunOptions options) const = 0;
  virtual Result<typed::OwnedSearchResult> run_eager(const graph::Graph& graph, algo::RunOptions options) const = 0;
  virtual Result<typed::OwnedSearchResult> run_eager_cached(const graph::Graph& graph,
                                                            const typed::TypedPayloadCache& cache,
                                                            algo::RunOptions options) const = 0;
  virtual Result<typed::OwnedSearchResult> run_parquet_lazy(const graph::Graph& graph, typed::ParquetPaths paths,
                                                            algo::RunOptions options) const = 0;
};

}  // namespace korvane::traversal::registry
