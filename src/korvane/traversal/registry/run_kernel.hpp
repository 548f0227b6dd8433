// `RunKernel`: the runner of a legacy native kernel, built by a `KernelEntry`.
//
//   - run(graph, options): the whole search through the generic engine
//     (serially or in parallel, as the options and the pool decide), states
//     encoded as named fields;
//   - stream(graph, options): a stream of batches of the same search; the
//     cursor is created at once (option errors such as
//     "max_visits_per_node must be at least 1" are reported here), nothing is
//     searched before the first batch, and the stream holds the graph's handle
//     until it closes.
// Errors of the search are passed on unchanged; a state that does not encode
// as an object fails with "kernel state must serialize as an object".
//
// Thread safety: a runner never changes after it is built; every operation
// works on a fresh copy of its kernel, so one runner may serve any number of
// runs and streams from any thread.
#pragma once

#include <memory>

#include "korvane/error.hpp"
#include "korvane/graph/graph.hpp"
#include "korvane/traversal/run_options.hpp"
#include "korvane/traversal/search_result.hpp"
#include "korvane/traversal/stream/native_batch_stream.hpp"

namespace korvane::traversal::registry {

class RunKernel {
 public:
  virtual ~RunKernel() = default;

  virtual Result<SearchResult<NamedState>> run(const graph::Graph& graph, algo::RunOptions options) const = 0;
  virtual Result<std::unique_ptr<stream::NativeBatchStream>> stream(std::shared_ptr<const graph::Graph> graph,
                                                                    algo::RunOptions options) const = 0;
};

}  // namespace korvane::traversal::registry
