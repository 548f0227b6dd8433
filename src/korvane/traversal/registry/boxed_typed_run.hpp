// `boxed_typed_run`: the generic typed runner. It takes a typed kernel value
// and returns it as an owned `RunTypedKernel` (its `Runner`) whose every
// operation copies the kernel and forwards to the typed run or stream of the
// same name (typed/typed_runs.hpp), returning its result unchanged.
//
// Thread safety: see run_typed_kernel.hpp.
#pragma once

#include <memory>
#include <utility>

#include "korvane/traversal/registry/run_typed_kernel.hpp"
#include "korvane/traversal/typed/typed_kernel.hpp"
#include "korvane/traversal/typed/typed_runs.hpp"

namespace korvane::traversal::registry {

template <typed::TypedKernel K>
std::unique_ptr<RunTypedKernel> boxed_typed_run(K kernel) {
  class Runner final : public RunTypedKernel {
   public:
    explicit Runner(K kernel) : kernel_(std::move(kernel)) {}

    Result<std::unique_ptr<stream::NativeBatchStream>> stream_eager_cached(
        std::shared_ptr<const graph::Graph> graph, const typed::TypedPayloadCache& cache,
        algo::RunOptions options) const override {
      return typed::stream_typed_eager_cached(std::move(graph), cache, K(kernel_), std::move(options));
    }
    Result<std::unique_ptr<stream::NativeBatchStream>> stream_parquet_lazy(
        std::shared_ptr<const graph::Graph> graph, typed::ParquetPaths paths,
        algo::RunOptions options) const override {
      return typed::stream_typed_parquet_lazy(std::move(graph), std::move(paths), K(kernel_), std::move(options));
    }
    Result<typed::OwnedSearchResult> run_eager(const graph::Graph& graph, algo::RunOptions options) const override {
      return typed::run_typed_eager(graph, K(kernel_), std::move(options));
    }
    Result<typed::OwnedSearchResult> run_eager_cached(const graph::Graph& graph,
                                                      const typed::TypedPayloadCache& cache,
                                                      algo::RunOptions options) const override {
      return typed::run_typed_eager_cached(graph, cache, K(kernel_), std::move(options));
    }
    Result<typed::OwnedSearchResult> run_parquet_lazy(const graph::Graph& graph, typed::ParquetPaths paths,
                                                      algo::RunOptions options) const override {
      return typed::run_typed_parquet_lazy(graph, paths, K(kernel_), std::move(options));
    }

   private:
    K kernel_;
  };

  return std::make_unique<Runner>(std::move(kernel));
}

}  // namespace korvane::traversal::registry
