// `Cursor`: the engine's resumable serial search.
//
// A cursor owns everything one search needs between two requests: the kept
// options (`RunConfig`), the path arena, the depth-first stack (`frames`,
// one per entry of the active path) or the breadth-first queue of arena
// indices, the visit counts of the active depth-first path (`Visits`), the
// adapter's payload context, the progress reporter and the statistics. It
// reaches graph and kernel only through the `SearchAdapter` passed to every
// call, so the cursor is specialised at compile time for each adapter.
//
// A request (`next_batch`) runs work slices (`advance`) until one yields at
// least one path or the search is exhausted. A slice ends after
// ADVANCE_WORK_BUDGET units (edges looked at plus entries finished), when it
// holds batch-size paths, or when max_paths is reached; progress is ticked
// after every slice. The depth-first slice is in dfs_slice.hpp, the
// breadth-first slice in bfs_slice.hpp.
//
// Life cycle: created (nothing resolved) -> initialised by the first slice
// (payload context; depth-first visit counts, or breadth-first roots and
// queue) -> running -> finished -> closed (`close`: final progress line,
// buffers released). `next_batch` closes the cursor on exhaustion, on an
// error and on a batch size of 0; after close it answers none.
//
// Thread safety: one thread at a time, no locks. The parallel breadth-first
// search lets pool threads read the arena while the cursor is not changed.
// References into the arena do not survive the next slice.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "korvane/error.hpp"
#include "korvane/traversal/engine/path_arena.hpp"
#include "korvane/traversal/engine/run_config.hpp"
#include "korvane/traversal/engine/search_adapter.hpp"
#include "korvane/traversal/engine/visits.hpp"
#include "korvane/traversal/progress.hpp"
#include "korvane/traversal/run_options.hpp"
#include "korvane/traversal/search_stats.hpp"

namespace korvane::traversal::engine::cursor {

namespace parallel {
template <class S, class P>
class ParallelBfs;
template <class S, class P>
class ParallelDfs;
}  // namespace parallel

// An adapter whose state and payload context are S and P.
template <class A, class S, class P>
concept AdapterFor = SearchAdapter<A> && std::same_as<typename A::State, S> &&
                     std::same_as<typename A::PayloadContext, P>;

// The outcome of `accept`: the path was emitted (its entry is gone again), or
// the edge continued into the new entry `index`.
struct Accepted {
  bool emitted = false;
  uint64_t index = 0;
};

// Cache-line aligned: the workers of a parallel search keep their cursors side
// by side, and each updates its counters on every edge.
template <class S, class P>
class alignas(64) Cursor {
 public:
  using State = S;
  using PayloadContext = P;

  // Fails with "max_visits_per_node must be at least 1" for a cap of 0.
  // Starts the progress clock when progress is asked for; resolves nothing.
  static Result<Cursor> create(algo::RunOptions options) {
    if (options.max_visits_per_node == 0) {
      return Error("max_visits_per_node must be at least 1");
    }
    Cursor cursor;
    cursor.progress_ = progress::Progress::create(options.progress);
    cursor.config_ = RunConfig::from_options(options);
    return cursor;
  }

  Cursor(Cursor&&) noexcept = default;
  Cursor& operator=(Cursor&&) noexcept = default;
  Cursor(const Cursor&) = delete;
  Cursor& operator=(const Cursor&) = delete;

  // Runs once (a failed initialisation is not retried).
  template <class A>
    requires AdapterFor<A, S, P>
  Status initialize(const A& adapter);

  // 1 to batch-size paths, none when the search is exhausted, or an error.
  template <class A>
    requires AdapterFor<A, S, P>
  Result<std::optional<std::vector<typename A::Path>>> next_batch(const A& adapter, uint64_t batch_size);

  // One work slice (after initialising); ticks progress afterwards.
  template <class A>
    requires AdapterFor<A, S, P>
  Result<std::vector<typename A::Path>> advance(const A& adapter, uint64_t batch_size);

  // The breadth-first slice; the cursor must be initialised.
  template <class A>
    requires AdapterFor<A, S, P>
  Result<std::vector<typename A::Path>> advance_bfs(const A& adapter, uint64_t batch_size);

  // Appends the child of `parent` described by `eval`; a stopping edge's path
  // is materialised into `out` and its entry removed at once.
  template <class A>
    requires AdapterFor<A, S, P>
  Result<Accepted> accept(const A& adapter, uint64_t parent, EdgeEval<S> eval,
                          std::vector<typename A::Path>& out);

  // Writes the final progress line (once) and releases every buffer. The
  // statistics stay; closing again does nothing further.
  void close();

  const SearchStats& stats() const { return stats_; }
  const RunConfig& config() const { return config_; }
  bool initialized() const { return initialized_; }
  bool finished() const { return finished_; }
  const PathArena<S>& entries() const { return entries_; }
  const std::vector<DfsFrame>& frames() const { return frames_; }
  const std::deque<uint64_t>& queue() const { return queue_; }
  const Visits& visits() const { return visits_; }
  std::optional<uint64_t> front_degree() const { return front_degree_; }
  uint64_t edge_cursor() const { return edge_cursor_; }
  uint64_t prefetch_remaining() const { return prefetch_remaining_; }
  uint64_t next_start() const { return next_start_; }
  bool has_payloads() const { return payloads_.has_value(); }
  bool has_progress() const { return progress_.has_value(); }

 private:
  template <class, class>
  friend class parallel::ParallelBfs;
  template <class, class>
  friend class parallel::ParallelDfs;

  Cursor() = default;

  template <class A>
  Result<std::vector<typename A::Path>> advance_dfs(const A& adapter, uint64_t batch_size);

  // The degree of a new depth-first entry: below the depth limit the node is
  // announced alone and its out-degree asked; at the limit 0.
  template <class A>
  Result<uint64_t> dfs_degree(const A& adapter, uint32_t node, uint64_t depth) const {
    if (depth >= config_.max_depth) return uint64_t{0};
    KV_TRY(adapter.prefetch(std::span<const uint32_t>(&node, 1)));
    return adapter.out_degree(node);
  }

  const P& payloads() const {
    KV_CHECK(payloads_.has_value(), "initialized cache");
    return *payloads_;
  }

  // Whether an edge walk (or the hand-over of pending paths) must pause: the
  // batch holds `batch_size` paths, or the search has stopped as many paths
  // as it may.
  bool batch_complete(size_t emitted, uint64_t batch_size) const {
    return emitted >= batch_size || config_.path_limit_reached(stats_.stopped_paths);
  }

  // Whether a work slice may take another step: not when its batch is full,
  // nor when the path limit is reached, which finishes the search.
  bool slice_may_continue(size_t emitted, uint64_t batch_size) {
    if (emitted >= batch_size) return false;
    if (config_.path_limit_reached(stats_.stopped_paths)) {
      finished_ = true;
      return false;
    }
    return true;
  }

  RunConfig config_;
  std::optional<uint64_t> front_degree_;
  std::optional<P> payloads_;
  Visits visits_;
  PathArena<S> entries_;
  std::vector<DfsFrame> frames_;
  std::deque<uint64_t> queue_;
  std::optional<progress::Progress> progress_;
  uint64_t edge_cursor_ = 0;
  uint64_t prefetch_remaining_ = 0;
  uint64_t next_start_ = 0;
  SearchStats stats_;
  bool initialized_ = false;
  bool finished_ = false;
  // Reused node list of the breadth-first prefetch groups.
  std::vector<uint32_t> prefetch_group_;
};

template <class S, class P>
template <class A>
  requires AdapterFor<A, S, P>
Status Cursor<S, P>::initialize(const A& adapter) {
  if (initialized_) return ok_status();
  initialized_ = true;
  payloads_.emplace();
  if ((config_.max_paths.has_value() && *config_.max_paths == 0) || config_.start_nodes.empty()) {
    finished_ = true;
    return ok_status();
  }
  if (config_.strategy == algo::Strategy::Dfs) {
    const uint64_t node_count = adapter.node_count();
    visits_ = config_.max_visits_per_node == 1 ? Visits::bits(node_count) : Visits::counts(node_count);
    return ok_status();
  }
  PathArena<S> entries;
  std::deque<uint64_t> queue;
  for (const graph::repo::OwnedGraphId& start : config_.start_nodes) {
    std::optional<uint32_t> node = adapter.resolve_start(start);
    if (!node.has_value()) {
      return Error("unknown start node " + start.display());
    }
    queue.push_back(entries.size());
    entries.push_back(root_entry(*node, adapter.initial_state()));
  }
  entries_ = std::move(entries);
  queue_ = std::move(queue);
  stats_ = SearchStats{};
  stats_.start_nodes = config_.start_nodes.size();
  stats_.path_entries = config_.start_nodes.size();
  return ok_status();
}

template <class S, class P>
template <class A>
  requires AdapterFor<A, S, P>
Result<std::optional<std::vector<typename A::Path>>> Cursor<S, P>::next_batch(const A& adapter,
                                                                             uint64_t batch_size) {
  using Batch = std::optional<std::vector<typename A::Path>>;
  if (batch_size == 0) {
    close();
    return Error("batch_size must be at least 1");
  }
  while (true) {
    if (finished_) {
      close();
      return Batch();
    }
    auto slice = advance(adapter, batch_size);
    if (!slice.ok()) {
      close();
      return std::move(slice).error();
    }
    if (slice->empty()) continue;
    if (finished_) close();
    return Batch(std::move(slice).value());
  }
}

template <class S, class P>
template <class A>
  requires AdapterFor<A, S, P>
Result<std::vector<typename A::Path>> Cursor<S, P>::advance(const A& adapter, uint64_t batch_size) {
  KV_TRY(initialize(adapter));
  Result<std::vector<typename A::Path>> slice = std::vector<typename A::Path>();
  if (!finished_) {
    slice = config_.strategy == algo::Strategy::Dfs ? advance_dfs(adapter, batch_size)
                                                    : advance_bfs(adapter, batch_size);
  }
  if (progress_.has_value()) progress_->tick(stats_);
  return slice;
}

template <class S, class P>
template <class A>
  requires AdapterFor<A, S, P>
Result<Accepted> Cursor<S, P>::accept(const A& adapter, uint64_t parent, EdgeEval<S> eval,
                                      std::vector<typename A::Path>& out) {
  const bool stop = eval.stop;
  const uint64_t child = push_entry(entries_, parent, std::move(eval));
  ++stats_.accepted_edges;
  ++stats_.path_entries;
  stats_.max_depth = std::max(stats_.max_depth, entries_[child].depth);
  if (!stop) return Accepted{false, child};
  KV_ASSIGN_OR_RETURN(typename A::Path path, adapter.materialize(entries_, child, config_.intermediate_states));
  out.push_back(std::move(path));
  ++stats_.stopped_paths;
  entries_.pop_back();
  return Accepted{true, child};
}

template <class S, class P>
void Cursor<S, P>::close() {
  if (progress_.has_value()) {
    progress::Progress reporter = std::move(*progress_);
    progress_.reset();
    std::move(reporter).finish(stats_);
  }
  finished_ = true;
  entries_ = PathArena<S>();
  frames_ = std::vector<DfsFrame>();
  queue_ = std::deque<uint64_t>();
  visits_ = Visits::sparse();
  payloads_.reset();
  config_.start_nodes = std::vector<graph::repo::OwnedGraphId>();
  prefetch_group_ = std::vector<uint32_t>();
}

}  // namespace korvane::traversal::engine::cursor

#include "korvane/traversal/engine/bfs_slice.hpp"
#include "korvane/traversal/engine/dfs_slice.hpp"
