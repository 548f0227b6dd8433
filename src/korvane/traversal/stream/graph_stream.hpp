// `graph_stream::Stream`: the stream of a legacy native kernel over the
// in-memory graph.
//
// It holds the top-level cursor (created from the options before the
// stream, so option errors surface at creation), its own copy of the kernel,
// a shared handle to the graph (the graph stays alive, and its handle
// counted, while the stream is open) and the state encoder. Each request
// drives the cursor with a `GraphSearchAdapter` whose state mapping is the
// encoder, and returns the paths with owned IDs together with the cursor's
// statistics after that request. Nothing is searched before the first
// request; a batch size of 0 fails in the cursor with
// "batch_size must be at least 1".
//
// Always used inside a `Managed` (managed.hpp). One thread at a time; a
// parallel search uses the worker pool within one request and returns when
// its tasks are done (the kernel and encoder must be safe to share with pool
// threads read-only).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <utility>

#include "korvane/graph/graph.hpp"
#include "korvane/traversal/engine/graph_cursor.hpp"
#include "korvane/traversal/graph_search.hpp"
#include "korvane/traversal/kernel.hpp"
#include "korvane/traversal/search_result.hpp"
#include "korvane/traversal/search_stats.hpp"
#include "korvane/traversal/stream/native_batch_stream.hpp"
#include "korvane/traversal/stream/owned_paths.hpp"

namespace korvane::traversal::stream::graph_stream {

// The top-level cursor of a legacy native kernel with state S.
template <class S>
using GraphCursor = engine::cursor::parallel::GraphCursor<S, kernel::PayloadCache>;

// E: a function object Result<NamedState>(const S&), cheap to copy.
template <kernel::Kernel K, class E>
class Stream {
 public:
  using Cursor = GraphCursor<typename K::State>;

  Stream(Cursor cursor, K kernel, std::shared_ptr<const graph::Graph> graph, E encoder)
      : cursor_(std::move(cursor)), kernel_(std::move(kernel)), graph_(std::move(graph)), encoder_(std::move(encoder)) {}
  Stream(Stream&&) noexcept = default;
  Stream& operator=(Stream&&) noexcept = default;

  BatchOutcome next_batch(uint64_t batch_size) {
    const algo::GraphSearchAdapter<K, E, NamedState> adapter(*graph_, kernel_, encoder_);
    KV_ASSIGN_OR_RETURN(auto batch, cursor_.next_batch(adapter, batch_size));
    if (!batch.has_value()) return std::optional<typed::OwnedSearchResult>();
    return std::optional<typed::OwnedSearchResult>(
        typed::OwnedSearchResult{owned_paths(std::move(*batch)), cursor_.stats()});
  }

  SearchStats stats() const { return cursor_.stats(); }

  void close() { cursor_.close(); }

 private:
  Cursor cursor_;
  K kernel_;
  std::shared_ptr<const graph::Graph> graph_;
  E encoder_;
};

template <kernel::Kernel K, class E>
Stream<K, E> create(GraphCursor<typename K::State> cursor, K kernel, std::shared_ptr<const graph::Graph> graph,
                    E encoder) {
  return Stream<K, E>(std::move(cursor), std::move(kernel), std::move(graph), std::move(encoder));
}

}  // namespace korvane::traversal::stream::graph_stream
