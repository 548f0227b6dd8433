// `GraphCursor`: the top-level cursor every search over the in-memory graph
// is driven through. At creation it chooses once how the search runs:
//   - ParallelDfs: `parallel`, depth-first, max_paths absent or >= 64, and at
//     least as many start nodes as pool threads T;
//   - ParallelBfs: `parallel` and breadth-first;
//   - Serial: everything else (one serial cursor on the calling thread).
// All three answer the same `next_batch`, `drain`, `stats` and `close`; the
// cursor closes itself when `next_batch` answers exhausted, fails, or is
// asked for a batch of 0, and at the end of `drain`. The adapter is passed to
// every call: the cursor owns only search state.
//
// Thread safety: one thread at a time (the caller of `next_batch`); parallel
// variants use the worker pool inside a call and return when all its tasks
// are done.
#pragma once

#include <cstdint>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

#include "korvane/error.hpp"
#include "korvane/pool.hpp"
#include "korvane/traversal/engine/cursor.hpp"
#include "korvane/traversal/engine/drain.hpp"
#include "korvane/traversal/engine/parallel_bfs.hpp"
#include "korvane/traversal/engine/parallel_dfs.hpp"
#include "korvane/traversal/run_options.hpp"
#include "korvane/traversal/search_stats.hpp"

namespace korvane::traversal::engine::cursor::parallel {

template <class S, class P>
class GraphCursor {
 public:
  using Serial = Cursor<S, P>;
  using Dfs = ParallelDfs<S, P>;
  using Bfs = ParallelBfs<S, P>;
  using Variant = std::variant<Serial, Dfs, Bfs>;

  // Fails with "max_visits_per_node must be at least 1" for a cap of 0.
  static Result<GraphCursor> create(algo::RunOptions options) {
    if (options.max_visits_per_node == 0) {
      return Error("max_visits_per_node must be at least 1");
    }
    if (options.parallel && options.strategy == algo::Strategy::Dfs) {
      const size_t threads = pool::thread_count();
      const bool path_limit_allows =
          !options.max_paths.has_value() || *options.max_paths >= PARALLEL_DFS_MIN_MAX_PATHS;
      if (path_limit_allows && options.start_nodes.size() >= threads) {
        KV_ASSIGN_OR_RETURN(Dfs coordinator, Dfs::create(std::move(options)));
        return GraphCursor(Variant(std::in_place_index<1>, std::move(coordinator)));
      }
    } else if (options.parallel && options.strategy == algo::Strategy::Bfs) {
      KV_ASSIGN_OR_RETURN(Bfs search, Bfs::create(std::move(options)));
      return GraphCursor(Variant(std::in_place_index<2>, std::move(search)));
    }
    KV_ASSIGN_OR_RETURN(Serial cursor, Serial::create(std::move(options)));
    return GraphCursor(Variant(std::in_place_index<0>, std::move(cursor)));
  }

  GraphCursor(GraphCursor&&) noexcept = default;
  GraphCursor& operator=(GraphCursor&&) noexcept = default;

  // 1 to batch-size paths, none when exhausted, or an error. Exhaustion, an
  // error and a batch size of 0 close the cursor; later calls answer none
  // (or the batch-size error).
  template <class A>
    requires AdapterFor<A, S, P>
  Result<std::optional<std::vector<typename A::Path>>> next_batch(const A& adapter, uint64_t batch_size) {
    if (batch_size == 0) {
      close();
      return Error("batch_size must be at least 1");
    }
    auto outcome = std::visit([&](auto& cursor) { return cursor.next_batch(adapter, batch_size); }, variant_);
    if (!outcome.ok() || !outcome->has_value()) close();
    return outcome;
  }

  // Every path until the search is exhausted: the concatenation of all
  // `next_batch(adapter, batch_size)` answers, with the same final
  // statistics, or the first error (with the statistics as of it). Closes
  // the cursor as `next_batch` would.
  template <class A>
    requires AdapterFor<A, S, P>
  Result<std::vector<typename A::Path>> drain(const A& adapter, uint64_t batch_size) {
    if (batch_size == 0 || !is_parallel_dfs()) return drain_batches(*this, adapter, batch_size);
    auto paths = std::get<1>(variant_).drain(adapter, batch_size);
    close();
    return paths;
  }

  // A copy of the current statistics.
  SearchStats stats() const {
    return std::visit([](const auto& cursor) { return cursor.stats(); }, variant_);
  }

  // Releases the buffers and ends the progress output; repeatable.
  void close() {
    std::visit([](auto& cursor) { cursor.close(); }, variant_);
  }

  bool is_serial() const { return variant_.index() == 0; }
  bool is_parallel_dfs() const { return variant_.index() == 1; }
  bool is_parallel_bfs() const { return variant_.index() == 2; }
  const Variant& variant() const { return variant_; }

 private:
  explicit GraphCursor(Variant variant) : variant_(std::move(variant)) {}

  Variant variant_;
};

}  // namespace korvane::traversal::engine::cursor::parallel
