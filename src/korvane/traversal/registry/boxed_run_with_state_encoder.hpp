// `boxed_run_with_state_encoder`: the generic legacy runner. It takes a
// kernel value and returns it as an owned `RunKernel` whose states leave
// every run and stream encoded by the state encoder of the kernel's state
// type (state_encoder/encode.hpp).
//
//   - run: a copy of the kernel through `search_paths_with` (all paths with
//     the kernel's own states), then every state, intermediate states
//     included, encoded in path order; the first encoding failure is the
//     run's error and the result is dropped.
//   - stream: a copy of the kernel and of the encoder with the top-level
//     cursor created from the options (its error is returned at once), as a
//     `Managed` graph stream holding the graph's handle; nothing is searched
//     until the first batch.
//
// Thread safety: see run_kernel.hpp; the kernel must be copyable and safe to
// share read-only with pool threads.
#pragma once

#include <memory>
#include <utility>

#include "korvane/error.hpp"
#include "korvane/graph/graph.hpp"
#include "korvane/traversal/graph_search.hpp"
#include "korvane/traversal/kernel.hpp"
#include "korvane/traversal/registry/run_kernel.hpp"
#include "korvane/traversal/run_options.hpp"
#include "korvane/traversal/search_result.hpp"
#include "korvane/traversal/state_encoder/encode.hpp"
#include "korvane/traversal/stream/graph_stream.hpp"
#include "korvane/traversal/stream/managed.hpp"

namespace korvane::traversal::registry {

template <kernel::Kernel K>
  requires std::copy_constructible<K>
std::unique_ptr<RunKernel> boxed_run_with_state_encoder(K kernel) {
  using Encoder = state_encoder::Encoder<typename K::State>;

  class Runner final : public RunKernel {
   public:
    explicit Runner(K kernel) : kernel_(std::move(kernel)) {}

    Result<SearchResult<NamedState>> run(const graph::Graph& graph, algo::RunOptions options) const override {
      KV_ASSIGN_OR_RETURN(auto result, algo::search_paths_with(graph, kernel_, std::move(options)));
      return std::move(result).try_map_state(encoder_);
    }

    Result<std::unique_ptr<stream::NativeBatchStream>> stream(std::shared_ptr<const graph::Graph> graph,
                                                              algo::RunOptions options) const override {
      using Cursor = stream::graph_stream::GraphCursor<typename K::State>;
      K kernel = kernel_;
      KV_ASSIGN_OR_RETURN(Cursor cursor, Cursor::create(std::move(options)));
      return stream::managed(stream::graph_stream::create(std::move(cursor), std::move(kernel), std::move(graph),
                                                          encoder_));
    }

   private:
    K kernel_;
    Encoder encoder_;  // holds no data
  };

  return std::make_unique<Runner>(std::move(kernel));
}

}  // namespace korvane::traversal::registry
