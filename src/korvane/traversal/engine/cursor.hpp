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
// after every slice. Before each slice the request asks the interrupt check,
// if there is one, whether to stop (interrupt_check.hpp), and a slice asks it
// on the way at the pace of the cursor's `InterruptPoll` (slice_units.hpp).
// The depth-first slice is in dfs_slice.hpp, the breadth-first slice in
// bfs_slice.hpp.
//
// Life cycle: created (nothing resolved) -> initialised by the first slice
// (payload context; depth-first visit counts, or breadth-first roots and
// queue) -> running -> finished -> closed (`close`: final progress line,
// buffers released). `next_batch` closes the cursor on exhaustion, on an
// error and on a batch size of 0; after close it answers none.
//
// The parallel searches (parallel_dfs.hpp, parallel_bfs.hpp) drive a cursor
// through its public operations only: the slices, `accept_evaluated`,
// `take_front_range` and the few small steps listed with them.
//
// Thread safety: one thread at a time, no locks. The parallel breadth-first
// search lets pool threads read the arena while the cursor is not changed.
// References into the arena do not survive the next slice.
#pragma once

#include <algorithm>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "korvane/error.hpp"
#include "korvane/traversal/engine/dfs_checkpoint.hpp"
#include "korvane/traversal/engine/interrupt_poll.hpp"
#include "korvane/traversal/engine/path_arena.hpp"
#include "korvane/traversal/engine/run_config.hpp"
#include "korvane/traversal/engine/search_adapter.hpp"
#include "korvane/traversal/engine/slice_units.hpp"
#include "korvane/traversal/engine/visits.hpp"
#include "korvane/traversal/interrupt_check.hpp"
#include "korvane/traversal/progress.hpp"
#include "korvane/traversal/run_options.hpp"
#include "korvane/traversal/search_stats.hpp"

namespace korvane::traversal::engine::cursor {

// An adapter whose state and payload context are S and P.
template <class A, class S, class P>
concept AdapterFor = SearchAdapter<A> && std::same_as<typename A::State, S> &&
                     std::same_as<typename A::PayloadContext, P>;

// Out-edges at positions lo (inclusive) to hi (exclusive) of an arena entry's node.
struct EdgeRange {
  uint64_t entry = 0;
  uint64_t lo = 0;
  uint64_t hi = 0;
  friend bool operator==(const EdgeRange&, const EdgeRange&) = default;
};

// The outcome of `accept`: the path was emitted (its entry is gone again), or
// the edge continued into the new entry `index`.
struct Accepted {
  bool emitted = false;
  uint64_t index = 0;
};

// How many out-edges ahead a walk touches payload cells.
inline constexpr uint64_t TOUCH_AHEAD = 6;
// How many out-edges ahead it touches the start of the target's out-edge
// list (nearer: the touch reads the target's offset, touched further ahead).
inline constexpr uint64_t TOUCH_OUT_EDGES_AHEAD = 2;

// Offers the out-edges at positions `begin` to `end` (of `limit` that the
// node's list is walked to) of `node` to `visit(edge, target)`, in order,
// until it answers Stop or an error (returned). An adapter offering
// `out_edges` is walked over its adjacency arrays directly; one offering
// `touch` has the payload cells of the edge TOUCH_AHEAD positions further
// on touched before each edge is offered, so that their cache misses overlap
// with the work on the edges before; one offering `touch_out_edges` has the
// start of the out-edge list of the target TOUCH_OUT_EDGES_AHEAD positions
// on touched too when the targets can be expanded (`targets_expand`: they
// lie below the depth limit), so that a descent finds it in cache. `resumed`
// says that an earlier walk of the same list stopped just before `begin` and
// touched ahead up to `limit` too: the edges right after `begin` are not
// touched again. Adapters without `out_edges` are walked with
// `for_each_range`.
template <class A, class V>
[[gnu::always_inline]] inline Status walk_edges(const A& adapter, const typename A::PayloadContext& payloads,
                                                uint32_t node, uint64_t begin, uint64_t end, uint64_t limit,
                                                bool resumed, bool targets_expand, V& visit) {
  if constexpr (HasOutEdges<A>) {
    const OutEdges list = adapter.out_edges(node);
    KV_CHECK(begin <= end && end <= limit && limit <= list.degree, "edge range out of bounds");
    if constexpr (HasTouch<A>) {
      for (uint64_t ahead = begin; !resumed && ahead < std::min(begin + TOUCH_AHEAD, limit); ++ahead) {
        adapter.touch(payloads, node, list.targets[ahead], list.edges[ahead]);
      }
    }
    for (uint64_t position = begin; position < end; ++position) {
      if constexpr (HasTouch<A>) {
        const uint64_t ahead = position + TOUCH_AHEAD;
        if (ahead < limit) adapter.touch(payloads, node, list.targets[ahead], list.edges[ahead]);
      }
      if constexpr (HasTouchOutEdges<A>) {
        const uint64_t near = position + TOUCH_OUT_EDGES_AHEAD;
        if (targets_expand && near < limit) adapter.touch_out_edges(list.targets[near]);
      }
      KV_ASSIGN_OR_RETURN(const Flow flow, visit(list.edges[position], list.targets[position]));
      if (flow == Flow::Stop) break;
    }
    return ok_status();
  } else {
    return adapter.for_each_range(node, begin, end, visit);
  }
}

namespace detail {
// The per-edge counters of one walk, added to `stats` on destruction.
struct WalkCounters {
  SearchStats& stats;
  uint64_t evaluated = 0;
  uint64_t rejected = 0;
  uint64_t skipped = 0;

  explicit WalkCounters(SearchStats& into) : stats(into) {}
  WalkCounters(const WalkCounters&) = delete;
  WalkCounters& operator=(const WalkCounters&) = delete;
  ~WalkCounters() {
    stats.evaluated_edges += evaluated;
    stats.rejected_edges += rejected;
    stats.skipped_revisits += skipped;
  }
};
}  // namespace detail

// One edge of a breadth-first walk from arena entry `parent` (`from`, the
// entry itself) under the visit cap `cap`, as `eval_arena_edge` decides it,
// with the new state written into `next`: a capped revisit is skipped
// (Reject, counted as skipped, not evaluated); else the edge is evaluated
// (counted) and a kernel Reject counted as rejected. Kernel errors are
// returned unchanged.
template <SearchAdapter A>
[[gnu::always_inline]] inline Result<Verdict> step_arena_edge(
    const A& adapter, const PathArena<typename A::State>& entries, uint64_t parent,
    const PathEntry<typename A::State>& from, uint32_t edge, uint32_t target, uint64_t cap,
    const typename A::PayloadContext& payloads, detail::WalkCounters& counts, typename A::State& next) {
  if (revisit_capped(entries, parent, target, cap)) {
    ++counts.skipped;
    return Verdict::Reject;
  }
  ++counts.evaluated;
  KV_ASSIGN_OR_RETURN(const Verdict verdict, step_into(adapter, from.state, payloads, from.node, target, edge, next));
  if (verdict == Verdict::Reject) ++counts.rejected;
  return verdict;
}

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
    cursor.poll_ = InterruptPoll(cursor.config_.interrupt);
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

  // 1 to batch-size paths, none when the search is exhausted, or an error
  // (`interrupted()` when the interrupt check stopped it).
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

  // ---- The named steps the parallel searches drive a cursor with.

  // Adds a start node (before the first slice).
  void add_start_node(graph::repo::OwnedGraphId start) { config_.start_nodes.push_back(std::move(start)); }
  // `accept` of an edge evaluated elsewhere; a continued entry joins the
  // back of the breadth-first queue.
  template <class A>
    requires AdapterFor<A, S, P>
  Result<Accepted> accept_evaluated(const A& adapter, uint64_t parent, EdgeEval<S> eval,
                                    std::vector<typename A::Path>& out) {
    KV_ASSIGN_OR_RETURN(const Accepted accepted, accept(adapter, parent, std::move(eval), out));
    if (!accepted.emitted) queue_.push_back(accepted.index);
    return accepted;
  }
  // The next out-edge range of the breadth-first front on the level of
  // depth `level`: from the front entry's edge offset, at most `max_edges`
  // edges (the offset moves past them). A front entry whose edges were all
  // taken before leaves the queue first. None when the queue is empty or its
  // front is on another level. The front's degree is asked once (0 at the
  // depth limit); its error is returned.
  template <class A>
    requires AdapterFor<A, S, P>
  Result<std::optional<EdgeRange>> take_front_range(const A& adapter, uint64_t level, uint64_t max_edges);
  // Whether the paths of a batch of `emitted` are complete (see batch_complete).
  bool batch_done(size_t emitted, uint64_t batch_size) const { return batch_complete(emitted, batch_size); }
  // max_paths is set and reached.
  bool path_limit_reached() const { return config_.path_limit_reached(stats_.stopped_paths); }
  // Adds the statistics of work done elsewhere for this cursor.
  void add_stats(const SearchStats& other) { stats_.add(other); }
  // One work slice run as a parallel search's worker: `advance`, with the
  // edges it evaluates counted as parallel work too.
  template <class A>
    requires AdapterFor<A, S, P>
  Result<std::vector<typename A::Path>> advance_as_worker(const A& adapter, uint64_t share) {
    const uint64_t evaluated_before = stats_.evaluated_edges;
    Result<std::vector<typename A::Path>> slice = advance(adapter, share);
    stats_.parallel_edges += stats_.evaluated_edges - evaluated_before;
    return slice;
  }
  // Ticks the progress reporter (when there is one) with the statistics.
  void tick_progress() {
    if (progress_.has_value()) progress_->tick(stats_);
  }
  // The next breadth-first slice announces a new prefetch group.
  void restart_prefetch_group() { prefetch_remaining_ = 0; }
  // Marks the search finished (the buffers stay until `close`).
  void finish() { finished_ = true; }

  // Checkpoints of the depth-first position, for searches that run slices
  // ahead and may have to take them back. Between slices a depth-first
  // cursor's meaning lies in the active path (arena entries and frames),
  // the next start, the finished flag and the statistics; the visit counts
  // are those of the active path's nodes, and the payload context and the
  // kernel's output buffer hold nothing that a later slice reads. A
  // checkpoint is an undo log (dfs_checkpoint.hpp): begun between two
  // slices, it is filled by the slices until it ends, at a cost bounded by
  // their pops and not by the depth of the path. `spare`, an ended
  // checkpoint no longer needed, lends its buffers.
  void begin_dfs_checkpoint(DfsCheckpoint<S> spare = DfsCheckpoint<S>());
  // Ends the open checkpoint and hands it out.
  DfsCheckpoint<S> end_dfs_checkpoint();
  // Puts the cursor back to where `checkpoint` began. The cursor must be
  // where the checkpoint ended, so checkpoints taken one after the other are
  // restored newest first. Once initialised the cursor stays so (a fresh
  // initialisation would make the same empty payload context and visit
  // counts).
  void restore(DfsCheckpoint<S> checkpoint);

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
  Cursor() = default;

  template <class A>
  Result<std::vector<typename A::Path>> advance_dfs(const A& adapter, uint64_t batch_size);

  // The degree of a new depth-first entry: below the depth limit the node is
  // announced alone and its out-degree asked; at the limit 0.
  // An adapter with `out_edges` is asked for the list instead (it announces
  // nothing and its degrees never fail).
  template <class A>
  Result<uint64_t> dfs_degree(const A& adapter, uint32_t node, uint64_t depth) const {
    if (depth >= config_.max_depth) return uint64_t{0};
    if constexpr (HasOutEdges<A>) {
      return adapter.out_edges(node).degree;
    } else {
      KV_TRY(adapter.prefetch(std::span<const uint32_t>(&node, 1)));
      return adapter.out_degree(node);
    }
  }

  // `accept` of an edge from `parent` to `target` along `edge` whose new
  // state is `state`, the child's path filter given (`filter`).
  template <class A>
  Result<Accepted> accept_child(const A& adapter, uint64_t parent, S&& state, uint32_t edge, uint32_t target,
                                bool stop, const PathFilter& filter, std::vector<typename A::Path>& out);

  // Pops the depth-first path's top entry, which stands on `node`, with its
  // frame; an entry at the open checkpoint's mark goes into its log (an idle
  // checkpoint's mark is 0, which no pop reaches).
  [[gnu::always_inline]] void pop_dfs_top(uint32_t node) {
    if (checkpoint_.pops_below_mark(entries_.size())) [[unlikely]] {
      pop_dfs_top_into_log();
    } else {
      frames_.pop_back();
      entries_.pop_back();
    }
    visits_.decrement(node);
  }
  // Kept out of the depth-first walk's loop.
  [[gnu::noinline, gnu::cold]] void pop_dfs_top_into_log() { checkpoint_.pop_into_log(entries_, frames_); }

  // The breadth-first front entry's degree (on `node`, at `depth`): asked
  // once and kept until the front leaves the queue; 0 at the depth limit.
  template <class A>
  Result<uint64_t> front_degree_of(const A& adapter, uint32_t node, uint64_t depth) {
    if (!front_degree_.has_value()) {
      if (depth < config_.max_depth) {
        KV_ASSIGN_OR_RETURN(front_degree_, adapter.out_degree(node));
      } else {
        front_degree_ = 0;
      }
    }
    return *front_degree_;
  }

  // The front entry leaves the breadth-first queue; the next starts at its
  // first edge.
  void drop_front() {
    queue_.pop_front();
    edge_cursor_ = 0;
    front_degree_.reset();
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
  // The serial walks' buffer for the state a kernel answers with (made at
  // initialisation from the initial state, reused for every edge).
  std::optional<S> scratch_;
  // The depth-first checkpoint: open between `begin_dfs_checkpoint` and
  // `end_dfs_checkpoint`, idle (never begun) otherwise. Held in place, so
  // that a pop only compares the path's height with its mark.
  DfsCheckpoint<S> checkpoint_;
  bool checkpoint_open_ = false;
  // When the slices ask the interrupt check (none: never).
  InterruptPoll poll_;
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
  scratch_.emplace(adapter.initial_state());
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
    // An interrupted search ends as a failed slice does.
    auto slice = stop_requested(config_.interrupt) ? Result<std::vector<typename A::Path>>(interrupted())
                                                   : advance(adapter, batch_size);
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
  KV_CHECK(parent < entries_.size(), "parent index out of range");
  const PathFilter filter = entries_[parent].path_filter.with(eval.target);
  return accept_child(adapter, parent, std::move(eval.state), eval.edge, eval.target, eval.stop, filter, out);
}

template <class S, class P>
template <class A>
Result<Accepted> Cursor<S, P>::accept_child(const A& adapter, uint64_t parent, S&& state, uint32_t edge,
                                            uint32_t target, bool stop, const PathFilter& filter,
                                            std::vector<typename A::Path>& out) {
  const uint64_t child = push_child(entries_, parent, std::move(state), edge, target, filter);
  ++stats_.accepted_edges;
  ++stats_.path_entries;
  stats_.max_depth = std::max(stats_.max_depth, entries_[child].depth);
  if (!stop) return Accepted{false, child};
  Result<typename A::Path> path = adapter.materialize(entries_, child, config_.intermediate_states);
  // The stopped entry goes whether or not its path was built: the arena keeps
  // holding only entries that stand on the search.
  entries_.pop_back();
  if (!path.ok()) return std::move(path).error();
  out.push_back(std::move(path).value());
  ++stats_.stopped_paths;
  return Accepted{true, child};
}

template <class S, class P>
template <class A>
  requires AdapterFor<A, S, P>
Result<std::optional<EdgeRange>> Cursor<S, P>::take_front_range(const A& adapter, uint64_t level,
                                                                uint64_t max_edges) {
  while (!queue_.empty()) {
    const uint64_t front = queue_.front();
    const PathEntry<S>& entry = entries_[front];
    if (entry.depth != level) break;
    KV_ASSIGN_OR_RETURN(const uint64_t degree, front_degree_of(adapter, entry.node, level));
    if (edge_cursor_ == degree) {
      drop_front();
      continue;
    }
    const uint64_t lo = edge_cursor_;
    edge_cursor_ = std::min(lo + max_edges, degree);
    return std::optional<EdgeRange>(EdgeRange{front, lo, edge_cursor_});
  }
  return std::optional<EdgeRange>();
}

template <class S, class P>
void Cursor<S, P>::begin_dfs_checkpoint(DfsCheckpoint<S> spare) {
  KV_CHECK(config_.strategy == algo::Strategy::Dfs, "depth-first checkpoint of a depth-first cursor");
  KV_CHECK(!checkpoint_open_, "one open checkpoint");
  KV_CHECK(entries_.size() == frames_.size(), "active entry");
  checkpoint_ = std::move(spare);
  checkpoint_.begin(frames_, next_start_, finished_, stats_);
  checkpoint_open_ = true;
}

template <class S, class P>
DfsCheckpoint<S> Cursor<S, P>::end_dfs_checkpoint() {
  KV_CHECK(checkpoint_open_, "open checkpoint");
  DfsCheckpoint<S> checkpoint = std::exchange(checkpoint_, DfsCheckpoint<S>());
  checkpoint_open_ = false;
  return checkpoint;
}

template <class S, class P>
void Cursor<S, P>::restore(DfsCheckpoint<S> checkpoint) {
  KV_CHECK(config_.strategy == algo::Strategy::Dfs, "depth-first checkpoint of a depth-first cursor");
  KV_CHECK(!checkpoint_open_, "no open checkpoint while restoring");
  next_start_ = checkpoint.next_start();
  finished_ = checkpoint.finished();
  stats_ = checkpoint.stats();
  std::move(checkpoint).put_back(entries_, frames_, visits_);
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
  scratch_.reset();
  config_.start_nodes = std::vector<graph::repo::OwnedGraphId>();
  prefetch_group_ = std::vector<uint32_t>();
  checkpoint_ = DfsCheckpoint<S>();
  checkpoint_open_ = false;
}

}  // namespace korvane::traversal::engine::cursor

#include "korvane/traversal/engine/bfs_slice.hpp"
#include "korvane/traversal/engine/dfs_slice.hpp"
