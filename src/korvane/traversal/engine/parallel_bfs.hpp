// `ParallelBfs`: a serial breadth-first cursor whose large levels are
// evaluated on the worker pool.
//
// Each repetition first drains `pending` (edges a parallel step evaluated and
// accepted, in serial order) into arena entries and paths on the calling
// thread. Then the front level (queue entries of the front's depth) decides
// the step: a queue of at most 511 entries whose front level has fewer than
// 8192 out-edges in total makes a serial step (one ordinary breadth-first
// slice); anything larger makes a parallel step:
//   - tasks (entry, lo, hi) are taken from the queue front, in queue order and
//     CSR order, pieces of ceil(8192 / T) edges, at most 8192 edges in all;
//     entries whose edges are all in tasks leave the queue now, the entry at
//     which the budget ran out stays at the front with its edge offset;
//   - when the queue held at least 512 entries or the full budget was taken,
//     the tasks are cut into chunks of ceil(tasks / T) and evaluated as one
//     parallel map on the pool (each chunk with its own payload context,
//     statistics and result list; `parallel_edges` = its evaluated edges);
//     otherwise all tasks are one chunk on the calling thread;
//   - chunk results are appended to `pending` and chunk statistics added to
//     the cursor's, in chunk order.
// Edge evaluation reads only earlier levels of the arena (the parent chain),
// so evaluating a level before creating its entries changes nothing: arena,
// queue and paths (over all batches) equal the serial breadth-first search's.
// Only evaluated/rejected/skipped/parallel counters may differ.
//
// When several chunks of a step fail, the error of the lowest chunk is
// returned (a deterministic choice); nothing of a failed step reaches
// `pending` or the statistics. A programming error thrown in a chunk
// propagates to the caller.
//
// The interrupt check (interrupt_check.hpp) is asked before every
// repetition, on the calling thread, and within a step at the pace of an
// `InterruptPoll` (interrupt_poll.hpp): a chunk on the calling thread asks
// it, and when the step's `PoolWork` (pool_work.hpp) watches the step, the
// chunks on the pool ask its stop flag, which the calling thread raises when
// the check answers true (the chunks of a step that is not watched ask
// nothing: nothing could raise the flag meanwhile). Each chunk's poll starts
// with the shortest stride that the chunks of an earlier step measured. An
// interrupted step fails with `interrupted()`.
//
// Thread safety: used by one thread at a time. During a parallel step pool
// threads only read the cursor's arena and settings and the adapter; pushes,
// materialisation and progress output happen on the calling thread.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <tuple>
#include <utility>
#include <vector>

#include "korvane/error.hpp"
#include "korvane/parallel.hpp"
#include "korvane/pool.hpp"
#include "korvane/traversal/engine/cursor.hpp"
#include "korvane/traversal/engine/interrupt_poll.hpp"
#include "korvane/traversal/engine/pool_work.hpp"
#include "korvane/traversal/interrupt_check.hpp"
#include "korvane/traversal/run_options.hpp"
#include "korvane/traversal/search_stats.hpp"

namespace korvane::traversal::engine::cursor::parallel {

// The most edges one parallel step takes; also the front-level degree sum
// from which a step is made parallel.
inline constexpr uint64_t PARALLEL_BFS_EDGE_BUDGET = 8192;
// A queue of at least this many entries makes the step parallel.
inline constexpr uint64_t PARALLEL_BFS_QUEUE_THRESHOLD = 512;

// The out-edges at positions lo (inclusive) to hi (exclusive) of an entry's node.
using BfsTask = EdgeRange;

// The tasks per chunk of a parallel step: max(1, ceil(tasks / threads)).
inline size_t bfs_chunk_size(size_t tasks, size_t threads) {
  return std::max<size_t>(1, (tasks + threads - 1) / threads);
}

template <class S, class P>
class ParallelBfs {
 public:
  using Pending = std::pair<uint64_t, EdgeEval<S>>;

  static Result<ParallelBfs> create(algo::RunOptions options) {
    using Serial = Cursor<S, P>;
    KV_ASSIGN_OR_RETURN(Serial cursor, Serial::create(std::move(options)));
    return ParallelBfs(std::move(cursor));
  }

  explicit ParallelBfs(Cursor<S, P> cursor) : cursor_(std::move(cursor)), pool_work_(cursor_.config().interrupt) {}
  ParallelBfs(ParallelBfs&&) noexcept = default;
  ParallelBfs& operator=(ParallelBfs&&) noexcept = default;

  // 1 to batch-size paths, none when exhausted, or an error (batch size >= 1;
  // `interrupted()` when the interrupt check stopped the search).
  template <class A>
    requires AdapterFor<A, S, P>
  Result<std::optional<std::vector<typename A::Path>>> next_batch(const A& adapter, uint64_t batch_size);

  // Closes the inner cursor and releases the pending evaluations.
  void close() {
    cursor_.close();
    pending_ = std::deque<Pending>();
  }

  const SearchStats& stats() const { return cursor_.stats(); }
  const Cursor<S, P>& cursor() const { return cursor_; }
  const std::deque<Pending>& pending() const { return pending_; }

  // Takes the tasks of one parallel step on the level of depth `level` from
  // the queue front (step 2 of the parallel step), updating the queue,
  // `edge_cursor` and `front_degree`. Exposed for tests of the task plan.
  template <class A>
    requires AdapterFor<A, S, P>
  Result<std::vector<BfsTask>> take_tasks(const A& adapter, uint64_t level);

  // One parallel step on the level of depth `level`.
  template <class A>
    requires AdapterFor<A, S, P>
  Status parallel_step(const A& adapter, uint64_t level);

 private:
  struct ChunkResult {
    std::vector<Pending> accepted;
    SearchStats stats;
    // The chunk's poll stride at its end, if its poll measured one.
    std::optional<uint64_t> poll_stride;
  };

  // The tasks `first` to `last` as one chunk, its poll asking `check` (none:
  // no poll at all).
  template <class A>
  Result<ChunkResult> evaluate_chunk(const A& adapter, const std::vector<BfsTask>& tasks, size_t first,
                                     size_t last, bool on_pool, InterruptCheck* check) const {
    return check != nullptr ? walk_chunk<true>(adapter, tasks, first, last, on_pool, check)
                            : walk_chunk<false>(adapter, tasks, first, last, on_pool, nullptr);
  }
  // `evaluate_chunk`'s two instances, so that the walk of a chunk that asks
  // nothing has no poll at all; `poll_check` is asked when `Polled`.
  template <bool Polled, class A>
  Result<ChunkResult> walk_chunk(const A& adapter, const std::vector<BfsTask>& tasks, size_t first, size_t last,
                                 bool on_pool, InterruptCheck* poll_check) const;

  Cursor<S, P> cursor_;
  std::deque<Pending> pending_;
  // Runs the steps on the pool; its stop flag is the pool chunks' check.
  PoolWork pool_work_;
  // The first poll stride of the next step's chunks: the shortest one
  // measured by the chunks of the latest step that measured any.
  uint64_t chunk_poll_stride_ = 1;
};

template <class S, class P>
template <class A>
  requires AdapterFor<A, S, P>
Result<std::optional<std::vector<typename A::Path>>> ParallelBfs<S, P>::next_batch(const A& adapter,
                                                                                   uint64_t batch_size) {
  using Paths = std::vector<typename A::Path>;
  Cursor<S, P>& cursor = cursor_;
  if (cursor.finished()) return std::optional<Paths>();
  KV_TRY(cursor.initialize(adapter));
  if (cursor.finished()) return std::optional<Paths>();

  Paths result;
  while (!cursor.finished()) {
    if (cursor.path_limit_reached()) break;
    if (stop_requested(cursor.config().interrupt)) return interrupted();

    while (!pending_.empty()) {
      Pending next = std::move(pending_.front());
      pending_.pop_front();
      KV_ASSIGN_OR_RETURN(const Accepted accepted,
                          cursor.accept_evaluated(adapter, next.first, std::move(next.second), result));
      if (accepted.emitted && cursor.batch_done(result.size(), batch_size)) break;
    }
    if (!result.empty()) return std::optional<Paths>(std::move(result));
    const std::deque<uint64_t>& queue = cursor.queue();
    if (queue.empty()) break;

    const uint64_t level = cursor.entries()[queue.front()].depth;
    bool serial_step = false;
    if (queue.size() < PARALLEL_BFS_QUEUE_THRESHOLD) {
      uint64_t degree_sum = 0;
      for (const uint64_t index : queue) {
        const PathEntry<S>& entry = cursor.entries()[index];
        if (entry.depth != level) break;
        KV_ASSIGN_OR_RETURN(const uint64_t degree, adapter.out_degree(entry.node));
        degree_sum += degree;
        if (degree_sum >= PARALLEL_BFS_EDGE_BUDGET) break;
      }
      serial_step = degree_sum < PARALLEL_BFS_EDGE_BUDGET;
    }
    if (serial_step) {
      KV_ASSIGN_OR_RETURN(Paths slice, cursor.advance_bfs(adapter, batch_size));
      cursor.tick_progress();
      if (!slice.empty()) return std::optional<Paths>(std::move(slice));
      continue;
    }
    KV_TRY(parallel_step(adapter, level));
  }
  cursor.finish();
  return std::optional<Paths>();
}

template <class S, class P>
template <class A>
  requires AdapterFor<A, S, P>
Result<std::vector<BfsTask>> ParallelBfs<S, P>::take_tasks(const A& adapter, uint64_t level) {
  std::vector<BfsTask> tasks;
  uint64_t taken = 0;
  const uint64_t threads = pool::thread_count();
  const uint64_t piece = (PARALLEL_BFS_EDGE_BUDGET + threads - 1) / threads;
  while (taken < PARALLEL_BFS_EDGE_BUDGET) {
    KV_ASSIGN_OR_RETURN(const std::optional<BfsTask> task,
                        cursor_.take_front_range(adapter, level, std::min(piece, PARALLEL_BFS_EDGE_BUDGET - taken)));
    if (!task.has_value()) break;
    tasks.push_back(*task);
    taken += task->hi - task->lo;
  }
  return tasks;
}

template <class S, class P>
template <bool Polled, class A>
Result<typename ParallelBfs<S, P>::ChunkResult> ParallelBfs<S, P>::walk_chunk(const A& adapter,
                                                                              const std::vector<BfsTask>& tasks,
                                                                              size_t first, size_t last, bool on_pool,
                                                                              InterruptCheck* poll_check) const {
  const Cursor<S, P>& cursor = cursor_;
  ChunkResult chunk;
  const P payloads{};
  const PathArena<S>& entries = cursor.entries();
  const uint64_t cap = cursor.config().max_visits_per_node;
  S next = adapter.initial_state();
  InterruptPoll poll(poll_check, chunk_poll_stride_);
  {
    detail::WalkCounters counts(chunk.stats);
    for (size_t t = first; t < last; ++t) {
      const BfsTask& task = tasks[t];
      const PathEntry<S>& from = entries[task.entry];
      auto visit = [&](uint32_t edge, uint32_t target) -> Result<Flow> {
        KV_ASSIGN_OR_RETURN(const Verdict verdict,
                            step_arena_edge(adapter, entries, task.entry, from, edge, target, cap, payloads, counts, next));
        if (verdict != Verdict::Reject) {
          // Built in place: the state is moved once.
          chunk.accepted.emplace_back(std::piecewise_construct, std::forward_as_tuple(task.entry),
                                      std::forward_as_tuple(std::move(next), edge, target, verdict == Verdict::Stop));
        }
        return Flow::Continue;
      };
      const bool expand = from.depth + 1 < cursor.config().max_depth;
      if constexpr (Polled) {
        // The task's edges in pieces that end where the poll asks.
        for (uint64_t lo = task.lo; lo < task.hi;) {
          const uint64_t hi = lo + std::min(poll.units_left(), task.hi - lo);
          KV_TRY(walk_edges(adapter, payloads, from.node, lo, hi, task.hi, lo > task.lo, expand, visit));
          if (poll.spent(hi - lo)) return interrupted();
          lo = hi;
        }
      } else {
        KV_TRY(walk_edges(adapter, payloads, from.node, task.lo, task.hi, task.hi, false, expand, visit));
      }
    }
  }
  if (on_pool) chunk.stats.parallel_edges = chunk.stats.evaluated_edges;
  if (poll.asked()) chunk.poll_stride = poll.stride();
  return chunk;
}

template <class S, class P>
template <class A>
  requires AdapterFor<A, S, P>
Status ParallelBfs<S, P>::parallel_step(const A& adapter, uint64_t level) {
  Cursor<S, P>& cursor = cursor_;
  cursor.restart_prefetch_group();
  const uint64_t queue_length = cursor.queue().size();
  KV_ASSIGN_OR_RETURN(const std::vector<BfsTask> tasks, take_tasks(adapter, level));
  uint64_t taken = 0;
  for (const BfsTask& task : tasks) taken += task.hi - task.lo;

  const bool on_pool = queue_length >= PARALLEL_BFS_QUEUE_THRESHOLD || taken >= PARALLEL_BFS_EDGE_BUDGET;
  std::vector<std::optional<Result<ChunkResult>>> chunks;
  if (on_pool) {
    const size_t chunk_size = bfs_chunk_size(tasks.size(), pool::thread_count());
    const size_t chunk_count = (tasks.size() + chunk_size - 1) / chunk_size;
    chunks.resize(chunk_count);
    InterruptCheck* const stop = pool_work_.watches_next() ? pool_work_.stop() : nullptr;
    pool_work_.map(chunk_count, [&](size_t c) {
      const size_t first = c * chunk_size;
      const size_t last = std::min(tasks.size(), first + chunk_size);
      chunks[c].emplace(evaluate_chunk(adapter, tasks, first, last, true, stop));
    });
    if (pool_work_.stopped()) return interrupted();
  } else {
    chunks.resize(1);
    chunks[0].emplace(evaluate_chunk(adapter, tasks, 0, tasks.size(), false, cursor.config().interrupt));
  }

  for (std::optional<Result<ChunkResult>>& chunk : chunks) {
    KV_CHECK(chunk.has_value(), "parallel breadth-first chunk result");
    if (!chunk->ok()) return std::move(*chunk).error();
  }
  std::optional<uint64_t> measured_stride;
  for (std::optional<Result<ChunkResult>>& chunk : chunks) {
    ChunkResult& result = chunk->value();
    for (Pending& accepted : result.accepted) pending_.push_back(std::move(accepted));
    cursor.add_stats(result.stats);
    if (result.poll_stride.has_value()) {
      measured_stride = std::min(measured_stride.value_or(*result.poll_stride), *result.poll_stride);
    }
  }
  chunk_poll_stride_ = measured_stride.value_or(chunk_poll_stride_);
  cursor.tick_progress();
  return ok_status();
}

}  // namespace korvane::traversal::engine::cursor::parallel
