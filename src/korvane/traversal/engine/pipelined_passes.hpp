// `PipelinedPasses`: a parallel depth-first search run to completion with
// the workers running ahead of one another, returning exactly what the
// lock-step passes of `ParallelDfs::next_batch` return.
//
// In the lock-step search every pass waits for its slowest worker. When the
// search runs to completion every future batch size is known, so each worker
// may run its slices for the passes to come without waiting, up to
// PIPELINE_DEPTH passes beyond the last confirmed one, with a guessed share:
// the share `split_quota` would give it if the quota were what max_paths
// allowed at the last confirmed pass and the unfinished workers were those
// not known to be finished (confirmed, or finished by one of their own
// slices of an earlier pass). Each slice keeps a checkpoint of the worker's
// cursor as it was before the slice: an undo log of what the slice changed
// (dfs_checkpoint.hpp), whose cost is bounded by the slice's own work and
// not by the depth of the worker's path.
//
// Passes are confirmed in order, by whichever task records a slice. The
// true quota and shares of the pass are computed as the lock-step search
// computes them; a worker's slice stands for its true share s when its guess
// g equals s, or when it produced n paths with n < g and n < s: then the
// slice never looked at its share, so it would have run the same with s. A
// worker whose share is 0 must not have run. A slice that does not stand is
// taken back: the worker's own task restores the checkpoints of its slices
// from the newest back to that pass, drops those slices and runs the pass
// again, now with the true share (for the next pass to confirm the guess is
// exact). When every worker's slice stands, the pass is confirmed as the
// lock-step pass would end: statistics summed from every worker's
// statistics as of its last confirmed slice, progress ticked, the lowest
// worker's error returned if any slice failed, otherwise the paths taken in
// worker order. The search ends when the quota or the unfinished workers run
// out, or at the first error.
//
// No task ever waits for another: a worker task runs slices while it may
// and returns when its window is full, when its last slice finished or
// failed its cursor, or when the search is done. Whoever confirms a pass or
// asks for a slice to be taken back spawns the idle workers that may now
// run. A programming error (an exception) in a task ends the search and is
// rethrown to the caller.
//
// With an interrupt check, the run is watched (pool_work.hpp): the calling
// thread leaves the pool work to a helper thread and asks the check every
// INTERRUPT_POLL_INTERVAL; once it answers true the search is done and the
// stop flag is raised: every task returns once its current slice has asked
// the flag, and the run fails with `interrupted()`, whatever it found. When
// no helper thread can be had the run does nothing and answers none.
//
// Thread safety: a run is used by the calling thread, which lends each worker
// cursor to at most one task at a time (a cursor is only touched by the task
// of its worker). Everything else the tasks share is guarded by one mutex.
// The adapter is shared read-only. The workers' cursors are left where the
// speculation stopped; the caller closes them.
#pragma once

#include <algorithm>
#include <cstdint>
#include <deque>
#include <exception>
#include <iterator>
#include <mutex>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

#include "korvane/error.hpp"
#include "korvane/parallel.hpp"
#include "korvane/traversal/engine/cursor.hpp"
#include "korvane/traversal/engine/pool_work.hpp"
#include "korvane/traversal/interrupt_check.hpp"
#include "korvane/traversal/progress.hpp"
#include "korvane/traversal/search_stats.hpp"

namespace korvane::traversal::engine::cursor::parallel {

// How many passes beyond the last confirmed one a worker may run.
inline constexpr uint64_t PIPELINE_DEPTH = 6;

// The share of the worker of rank `rank` (from 0) among `active` workers
// (active >= 1) in a quota of `quota`: quota / active, one more for the first
// quota % active.
inline uint64_t quota_share(uint64_t quota, size_t active, size_t rank) {
  KV_CHECK(active > 0, "quota split over no workers");
  return quota / active + (rank < quota % active ? 1 : 0);
}

// The shares of `quota` over `active` workers (active >= 1), in rank order.
// They add up to `quota`.
inline std::vector<uint64_t> split_quota(uint64_t quota, size_t active) {
  KV_CHECK(active > 0, "quota split over no workers");
  std::vector<uint64_t> shares;
  shares.reserve(active);
  for (size_t rank = 0; rank < active; ++rank) shares.push_back(quota_share(quota, active, rank));
  return shares;
}

// The quota of a pass: the batch size, capped by what max_paths still allows
// after `emitted` paths.
inline uint64_t pass_quota(uint64_t batch_size, std::optional<uint64_t> max_paths, uint64_t emitted) {
  if (!max_paths.has_value()) return batch_size;
  return std::min(batch_size, *max_paths > emitted ? *max_paths - emitted : 0);
}

// The coordinator's fields a run works on (owned by the `ParallelDfs`).
template <class S, class P>
struct CoordinatorView {
  std::vector<Cursor<S, P>>& workers;
  std::optional<uint64_t> max_paths;
  std::optional<progress::Progress>& progress;
  uint64_t& emitted;
  SearchStats& stats;
  uint64_t& rollbacks;
  PoolWork& pool_work;  // its stop flag is the workers' check
};

template <class S, class P, class A>
class PipelinedPasses {
 public:
  using Worker = Cursor<S, P>;
  using Paths = std::vector<typename A::Path>;

  PipelinedPasses(const A& adapter, uint64_t batch_size, CoordinatorView<S, P> coordinator)
      : adapter_(adapter), batch_size_(batch_size), coordinator_(coordinator), lanes_(coordinator.workers.size()) {
    for (size_t w = 0; w < lanes_.size(); ++w) {
      lanes_[w].confirmed_finished = coordinator_.workers[w].finished();
      lanes_[w].confirmed_stats = coordinator_.workers[w].stats();
    }
  }
  PipelinedPasses(const PipelinedPasses&) = delete;
  PipelinedPasses& operator=(const PipelinedPasses&) = delete;

  // Runs the passes to the end: every path in lock-step order, or the error
  // of the first failing pass (the coordinator's statistics as of it), or
  // `interrupted()`; none, having run nothing, when the run must be watched
  // and no helper thread can be had.
  std::optional<Result<Paths>> run() {
    auto start = [&](korvane::parallel::TaskGroup& group) {
      std::lock_guard<std::mutex> lock(mutex_);
      group_ = &group;
      try {
        confirm();
        spawn_idle();
      } catch (...) {
        failure_ = std::current_exception();
        done_ = true;
      }
    };
    PoolWork& pool_work = coordinator_.pool_work;
    if (pool_work.check() == nullptr) {
      korvane::parallel::run_task_group(start);
    } else if (!pool_work.run_watched(start, [&] { end_interrupted(); })) {
      return std::nullopt;
    }
    if (failure_) std::rethrow_exception(failure_);
    KV_CHECK(done_, "pipelined passes ended with the search");
    if (pool_work.stopped()) return Result<Paths>(interrupted());
    if (error_.has_value()) return Result<Paths>(std::move(*error_));
    return Result<Paths>(gather(std::move(confirmed_paths_)));
  }

  // The paths of `passes`, in order, in one list. Where a path can be made
  // empty and then moved into, the pool moves each pass into its own part
  // of the list and frees the pass's list: done on the calling thread, this
  // is a few percent of a short parallel search.
  static Paths gather(std::vector<Paths> passes) {
    using Path = typename Paths::value_type;
    std::vector<size_t> offsets(passes.size() + 1, 0);
    for (size_t pass = 0; pass < passes.size(); ++pass) offsets[pass + 1] = offsets[pass] + passes[pass].size();
    Paths out;
    if constexpr (std::is_default_constructible_v<Path> && std::is_nothrow_move_assignable_v<Path>) {
      out.resize(offsets.back());
      korvane::parallel::parallel_map(passes.size(), [&](size_t pass) {
        std::move(passes[pass].begin(), passes[pass].end(), out.begin() + static_cast<ptrdiff_t>(offsets[pass]));
        Paths().swap(passes[pass]);
      });
    } else {
      out.reserve(offsets.back());
      for (Paths& paths : passes) std::move(paths.begin(), paths.end(), std::back_inserter(out));
    }
    return out;
  }

 private:
  // One slice of one worker for one pass (or its decision not to run).
  struct Record {
    uint64_t pass = 0;
    uint64_t guess = 0;
    uint64_t produced = 0;  // paths the slice emitted (also when it failed)
    bool finished = false;  // the slice finished the worker's search
    DfsCheckpoint<S> checkpoint;                // the cursor before the slice
    std::optional<Result<Paths>> outcome;       // absent when the worker did not run
    SearchStats stats;                          // the worker's statistics after the slice

    bool failed() const { return outcome.has_value() && !outcome->ok(); }
    // Whether the slice is what the worker would have run with `share`.
    bool stands_for(uint64_t share) const { return guess == share || produced < std::min(guess, share); }
  };

  struct Lane {
    std::deque<Record> records;           // unconfirmed slices, in pass order
    uint64_t next_pass = 0;               // the pass the worker runs next
    std::optional<uint64_t> rollback;     // take back the slices from this pass on
    bool running = false;                 // a task of this worker is spawned
    // Checkpoints of confirmed slices, whose buffers the next slices reuse
    // (their logs are dropped on the worker's task, not under the lock).
    std::vector<DfsCheckpoint<S>> spare_checkpoints;
    bool confirmed_finished = false;
    SearchStats confirmed_stats;          // as of the last confirmed slice
  };

  // The task of worker `w`: applies a requested rollback, then runs slices
  // while the worker may.
  void work(size_t w) {
    std::unique_lock<std::mutex> lock(mutex_);
    try {
      while (!done_) {
        Lane& lane = lanes_[w];
        if (lane.rollback.has_value()) take_back(w);
        if (!may_run(w)) break;
        const uint64_t pass = lane.next_pass;
        const uint64_t guess = guessed_share(w, pass);
        DfsCheckpoint<S> spare;
        if (!lane.spare_checkpoints.empty()) {
          spare = std::move(lane.spare_checkpoints.back());
          lane.spare_checkpoints.pop_back();
        }
        lock.unlock();
        Record record = run_slice(w, pass, guess, std::move(spare));
        lock.lock();
        lane.records.push_back(std::move(record));
        lane.next_pass = pass + 1;
        // A rollback asked for meanwhile takes this slice back too, first.
        if (lane.rollback.has_value()) continue;
        confirm();
      }
    } catch (...) {
      if (!lock.owns_lock()) lock.lock();
      if (!failure_) failure_ = std::current_exception();
      done_ = true;
    }
    lanes_[w].running = false;
  }

  // Runs worker w's slice of `pass` with share `guess` (none when 0), its
  // checkpoint in the buffers of `spare`. Touches only that worker's cursor.
  Record run_slice(size_t w, uint64_t pass, uint64_t guess, DfsCheckpoint<S> spare) {
    Worker& worker = coordinator_.workers[w];
    Record record;
    record.pass = pass;
    record.guess = guess;
    worker.begin_dfs_checkpoint(std::move(spare));
    if (guess > 0) {
      const uint64_t stopped_before = worker.stats().stopped_paths;
      record.outcome.emplace(worker.advance_as_worker(adapter_, guess));
      record.produced = worker.stats().stopped_paths - stopped_before;
    }
    record.checkpoint = worker.end_dfs_checkpoint();
    record.finished = worker.finished();
    record.stats = worker.stats();
    return record;
  }

  // Restores worker w to its cursor before the pass to take back from, by
  // restoring the checkpoints of its slices from the newest back to that
  // pass, and drops those slices. Runs on the worker's own task.
  void take_back(size_t w) {
    Lane& lane = lanes_[w];
    const uint64_t pass = *lane.rollback;
    auto from = std::find_if(lane.records.begin(), lane.records.end(),
                             [pass](const Record& record) { return record.pass == pass; });
    KV_CHECK(from != lane.records.end(), "slice to take back");
    for (auto newest = lane.records.end(); newest != from;) {
      --newest;
      coordinator_.workers[w].restore(std::move(newest->checkpoint));
    }
    lane.records.erase(from, lane.records.end());
    lane.next_pass = pass;
    lane.rollback.reset();
    ++coordinator_.rollbacks;
  }

  // Whether worker w has something to do: a rollback to apply, or a pass
  // within the window while its cursor is neither finished nor failed.
  bool may_run(size_t w) const {
    const Lane& lane = lanes_[w];
    if (done_) return false;
    if (lane.rollback.has_value()) return true;
    if (lane.confirmed_finished) return false;
    if (!lane.records.empty() && (lane.records.back().finished || lane.records.back().failed())) return false;
    return lane.next_pass < confirmed_ + PIPELINE_DEPTH;
  }

  // Worker w's share of `pass` if the quota were what max_paths allows now
  // and the workers known to be finished were all that finish before it.
  uint64_t guessed_share(size_t w, uint64_t pass) const {
    size_t active = 0;
    size_t rank = 0;
    for (size_t v = 0; v < lanes_.size(); ++v) {
      const Lane& lane = lanes_[v];
      if (lane.confirmed_finished) continue;
      if (!lane.records.empty() && lane.records.back().finished && lane.records.back().pass < pass) continue;
      if (v < w) ++rank;
      ++active;
    }
    return quota_share(pass_quota(batch_size_, coordinator_.max_paths, coordinator_.emitted), active, rank);
  }

  // Confirms passes in order while every slice they need stands; asks for
  // the rollback of slices that do not. Called under the mutex.
  void confirm() {
    while (!done_) {
      const uint64_t quota = pass_quota(batch_size_, coordinator_.max_paths, coordinator_.emitted);
      std::vector<size_t> active;
      active.reserve(lanes_.size());
      for (size_t w = 0; w < lanes_.size(); ++w) {
        if (!lanes_[w].confirmed_finished) active.push_back(w);
      }
      if (quota == 0 || active.empty()) {
        done_ = true;
        return;
      }
      const std::vector<uint64_t> shares = split_quota(quota, active.size());
      bool ready = true;
      for (size_t k = 0; k < active.size(); ++k) {
        Lane& lane = lanes_[active[k]];
        if (lane.rollback.has_value() || lane.records.empty()) {
          ready = false;
          continue;
        }
        KV_CHECK(lane.records.front().pass == confirmed_, "slice of the pass to confirm");
        if (!lane.records.front().stands_for(shares[k])) {
          lane.rollback = confirmed_;
          spawn(active[k]);
          ready = false;
        }
      }
      if (!ready) return;

      for (size_t w : active) lanes_[w].confirmed_stats = lanes_[w].records.front().stats;
      coordinator_.stats = SearchStats{};
      for (const Lane& lane : lanes_) coordinator_.stats.add(lane.confirmed_stats);
      if (coordinator_.progress.has_value()) coordinator_.progress->tick(coordinator_.stats);
      for (size_t w : active) {
        Record& record = lanes_[w].records.front();
        if (record.failed()) {
          error_.emplace(std::move(*record.outcome).error());
          done_ = true;
          return;
        }
      }
      for (size_t w : active) {
        Lane& lane = lanes_[w];
        Record& record = lane.records.front();
        if (record.outcome.has_value()) {
          Paths& paths = record.outcome->value();
          coordinator_.emitted += paths.size();
          if (!paths.empty()) confirmed_paths_.push_back(std::move(paths));
        }
        lane.confirmed_finished = record.finished;
        lane.spare_checkpoints.push_back(std::move(record.checkpoint));
        lane.records.pop_front();
      }
      ++confirmed_;
      spawn_idle();
    }
  }

  // Ends the search once the interrupt check has answered true (on the
  // calling thread, before the stop flag is raised): the tasks stop at their
  // next look at `done_`, so that no pass is confirmed from slices that the
  // flag cut short.
  void end_interrupted() {
    std::lock_guard<std::mutex> lock(mutex_);
    done_ = true;
  }

  // Spawns a task for worker w unless one is spawned. Under the mutex.
  void spawn(size_t w) {
    if (lanes_[w].running) return;
    lanes_[w].running = true;
    group_->run([this, w] { work(w); });
  }

  // Spawns the idle workers that may run. Under the mutex.
  void spawn_idle() {
    for (size_t w = 0; w < lanes_.size(); ++w) {
      if (!lanes_[w].running && may_run(w)) spawn(w);
    }
  }

  const A& adapter_;
  const uint64_t batch_size_;
  CoordinatorView<S, P> coordinator_;

  std::mutex mutex_;  // guards everything below and the coordinator's fields
  korvane::parallel::TaskGroup* group_ = nullptr;
  std::vector<Lane> lanes_;
  uint64_t confirmed_ = 0;  // passes confirmed by this run
  bool done_ = false;
  std::optional<Error> error_;
  std::exception_ptr failure_;
  std::vector<Paths> confirmed_paths_;
};

}  // namespace korvane::traversal::engine::cursor::parallel
