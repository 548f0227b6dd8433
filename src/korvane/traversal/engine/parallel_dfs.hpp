// `ParallelDfs`: the coordinator of a parallel depth-first search.
//
// One serial worker cursor per pool thread (W = min(start nodes, T)), the
// start nodes dealt round-robin: worker w searches starts w, w + W, w + 2W,
// ... in that order. The search proceeds in passes. A pass splits the batch
// quota Q (capped by what max_paths still allows) over the A unfinished
// workers, Q / A each and one more for the first Q mod A of them
// (`split_quota`), and runs one work slice on every worker with a non-zero
// share, all as one parallel map on the pool. A batch holds the paths of one
// pass, worker by worker in worker order, so the output depends on T, the
// batch sizes and the slice budget but never on scheduling.
//
// Every task of a pass runs; when several workers fail in one pass, the error
// of the lowest worker is returned (a deterministic choice). A programming
// error thrown in a task propagates to the caller.
//
// The coordinator asks the interrupt check before every pass, and hands the
// passes to the pool as `PoolWork` (pool_work.hpp): while a pass, or a whole
// run of `drain`, is watched, it asks the check every INTERRUPT_POLL_INTERVAL
// and, once it answers true, raises the stop flag that the workers' slices
// ask as their own check. An interrupted pass fails with `interrupted()`.
//
// `drain` runs the search to completion with the same passes, but lets the
// workers run ahead of the slowest one and confirms the passes in order
// afterwards (pipelined_passes.hpp); its result is exactly that of the
// `next_batch` loop. A run that cannot be watched (no helper thread can be
// had) is that loop instead, so that the check is still asked between passes.
//
// Thread safety: used by one thread at a time. During a pass each worker
// cursor is lent exclusively to one pool task; the adapter (graph, kernel) is
// shared read-only. The coordinator's fields are touched only on the calling
// thread, except during `drain`, where the tasks change them under one lock
// while the calling thread waits. The workers never report progress; the
// coordinator does.
#pragma once

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "korvane/error.hpp"
#include "korvane/parallel.hpp"
#include "korvane/pool.hpp"
#include "korvane/traversal/engine/cursor.hpp"
#include "korvane/traversal/engine/drain.hpp"
#include "korvane/traversal/engine/pipelined_passes.hpp"
#include "korvane/traversal/engine/pool_work.hpp"
#include "korvane/traversal/interrupt_check.hpp"
#include "korvane/traversal/progress.hpp"
#include "korvane/traversal/run_options.hpp"
#include "korvane/traversal/search_stats.hpp"

namespace korvane::traversal::engine::cursor::parallel {

// A parallel depth-first search runs only when max_paths is absent or at least this.
inline constexpr uint64_t PARALLEL_DFS_MIN_MAX_PATHS = 64;

template <class S, class P>
class ParallelDfs {
 public:
  using Worker = Cursor<S, P>;

  static Result<ParallelDfs> create(algo::RunOptions options) {
    ParallelDfs coordinator(options.interrupt);
    coordinator.progress_ = progress::Progress::create(options.progress);
    std::vector<graph::repo::OwnedGraphId> starts = std::move(options.start_nodes);
    coordinator.max_paths_ = options.max_paths;
    algo::RunOptions worker_options = std::move(options);
    worker_options.max_paths.reset();
    worker_options.parallel = false;
    worker_options.progress = false;
    worker_options.start_nodes.clear();
    worker_options.interrupt = coordinator.pool_work_.stop();

    const size_t threads = pool::thread_count();
    const size_t worker_count = std::max<size_t>(1, std::min(starts.size(), threads));
    coordinator.workers_.reserve(worker_count);
    for (size_t w = 0; w < worker_count; ++w) {
      KV_ASSIGN_OR_RETURN(Worker worker, Worker::create(worker_options));
      coordinator.workers_.push_back(std::move(worker));
    }
    for (size_t i = 0; i < starts.size(); ++i) {
      coordinator.workers_[i % worker_count].add_start_node(std::move(starts[i]));
    }
    return coordinator;
  }

  ParallelDfs(ParallelDfs&&) noexcept = default;
  ParallelDfs& operator=(ParallelDfs&&) noexcept = default;

  // The paths of the next pass that yields any, none when exhausted, or the
  // lowest failing worker's error (`interrupted()` when the interrupt check
  // stopped the search). The batch size must be at least 1.
  template <class A>
    requires AdapterFor<A, S, P>
  Result<std::optional<std::vector<typename A::Path>>> next_batch(const A& adapter, uint64_t batch_size);

  // Every path of the passes to come, in the order of the `next_batch` loop,
  // with the same statistics (and the same error, with the statistics as of
  // it); the workers run ahead of one another (pipelined_passes.hpp). The
  // caller closes the cursor afterwards.
  template <class A>
    requires AdapterFor<A, S, P>
  Result<std::vector<typename A::Path>> drain(const A& adapter, uint64_t batch_size) {
    PipelinedPasses<S, P, A> passes(
        adapter, batch_size,
        CoordinatorView<S, P>{workers_, max_paths_, progress_, emitted_, stats_, rollbacks_, pool_work_});
    std::optional<Result<std::vector<typename A::Path>>> paths = passes.run();
    if (!paths.has_value()) return drain_batches(*this, adapter, batch_size);
    return std::move(*paths);
  }

  // Releases the workers and writes the final progress line (once). The
  // statistics, `emitted` and `max_paths` stay.
  void close() {
    workers_ = std::vector<Worker>();
    if (progress_.has_value()) {
      progress::Progress reporter = std::move(*progress_);
      progress_.reset();
      std::move(reporter).finish(stats_);
    }
  }

  const SearchStats& stats() const { return stats_; }
  const std::vector<Worker>& workers() const { return workers_; }
  uint64_t emitted() const { return emitted_; }
  std::optional<uint64_t> max_paths() const { return max_paths_; }
  // How many slices run ahead have been taken back (for tests and diagnostics).
  uint64_t rollbacks() const { return rollbacks_; }

 private:
  explicit ParallelDfs(InterruptCheck* interrupt) : pool_work_(interrupt) {}

  std::optional<uint64_t> max_paths_;
  // Runs the passes on the pool; its stop flag is the workers' check.
  PoolWork pool_work_;
  std::vector<Worker> workers_;
  std::optional<progress::Progress> progress_;
  uint64_t emitted_ = 0;
  SearchStats stats_;
  uint64_t rollbacks_ = 0;
};

template <class S, class P>
template <class A>
  requires AdapterFor<A, S, P>
Result<std::optional<std::vector<typename A::Path>>> ParallelDfs<S, P>::next_batch(const A& adapter,
                                                                                   uint64_t batch_size) {
  using Paths = std::vector<typename A::Path>;
  while (true) {
    const uint64_t quota = pass_quota(batch_size, max_paths_, emitted_);
    if (workers_.empty()) return std::optional<Paths>();
    if (stop_requested(pool_work_.check())) return interrupted();
    std::vector<size_t> active;
    active.reserve(workers_.size());
    for (size_t w = 0; w < workers_.size(); ++w) {
      if (!workers_[w].finished()) active.push_back(w);
    }
    if (quota == 0 || active.empty()) return std::optional<Paths>();
    const std::vector<uint64_t> shares = split_quota(quota, active.size());

    // One result slot per (worker, share) pair, filled by its own task.
    std::vector<std::optional<Result<Paths>>> outcomes(active.size());
    pool_work_.map(active.size(), [&](size_t k) {
      if (shares[k] == 0) {
        outcomes[k].emplace(Paths());
        return;
      }
      outcomes[k].emplace(workers_[active[k]].advance_as_worker(adapter, shares[k]));
    });

    stats_ = SearchStats{};
    for (const Worker& worker : workers_) stats_.add(worker.stats());
    if (progress_.has_value()) progress_->tick(stats_);

    if (pool_work_.stopped()) return interrupted();
    for (std::optional<Result<Paths>>& outcome : outcomes) {
      KV_CHECK(outcome.has_value(), "parallel depth-first task result");
      if (!outcome->ok()) return std::move(*outcome).error();
    }
    Paths batch;
    for (std::optional<Result<Paths>>& outcome : outcomes) {
      Paths& paths = outcome->value();
      for (auto& path : paths) batch.push_back(std::move(path));
    }
    emitted_ += batch.size();
    if (!batch.empty()) return std::optional<Paths>(std::move(batch));
  }
}

}  // namespace korvane::traversal::engine::cursor::parallel
