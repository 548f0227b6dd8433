// `DfsCheckpoint`: the position of a depth-first cursor at one moment, kept
// as an undo log of what the slices after it change.
//
// Between slices a depth-first cursor's position is its active path (arena
// entries, one `DfsFrame` each), the next start, the finished flag and the
// statistics. Slices push and pop at the top of the path only and advance
// only the top frame, so the part of the path below the lowest height they
// reach (the low-water mark, `mark`) is left as it was. A checkpoint keeps
// the small fields, the mark, the entries popped from below the height at
// which it began (moved into the log as they leave the path, in pop order)
// and the frames of those entries and of the entry at the mark as they were
// when it began. Its size is bounded by the pops of the slices it covers,
// whatever the depth of the path; of the path only frames are copied.
//
// Life: the cursor begins a checkpoint between two slices, routes every pop
// from the mark through `pop_into_log` while it is open, ends it after the
// slices it covers, and may later `put_back` the path, provided that the
// path is then where the checkpoint ended (checkpoints taken one after the
// other are put back newest first). A checkpoint no longer needed can be
// begun again, so that its buffers serve the next one. One never begun has
// mark 0, which no pop reaches.
//
// Thread safety: plain data, used by the thread that uses its cursor.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "korvane/error.hpp"
#include "korvane/traversal/engine/path_arena.hpp"
#include "korvane/traversal/engine/visits.hpp"
#include "korvane/traversal/search_stats.hpp"

namespace korvane::traversal::engine::cursor {

template <class S>
class DfsCheckpoint {
 public:
  DfsCheckpoint() = default;

  // Begins the checkpoint anew at the position of a path whose frames are
  // `frames` (one per entry), with the cursor's other fields as given. What
  // it logged before is dropped; its buffers are kept for the new log.
  void begin(const std::vector<DfsFrame>& frames, uint64_t next_start, bool finished, const SearchStats& stats) {
    popped_.clear();
    frames_.clear();
    mark_ = frames.size();
    if (!frames.empty()) frames_.push_back(frames.back());
    next_start_ = next_start;
    finished_ = finished;
    stats_ = stats;
  }

  // Whether popping the top of a path of `height` entries goes below the
  // mark: the entry is one of the checkpoint's and must go to `pop_into_log`.
  [[gnu::always_inline]] bool pops_below_mark(size_t height) const { return height == mark_; }

  // Pops the top entry of the path (`entries`, `frames`), which stands at
  // the mark, into the log; the mark comes down by one, and the frame of
  // the entry now at the mark is kept as it is (no slice has advanced it
  // since the checkpoint began: it was not at the top).
  void pop_into_log(PathArena<S>& entries, std::vector<DfsFrame>& frames) {
    KV_CHECK(mark_ > 0 && entries.size() == mark_ && frames.size() == mark_, "pop at the checkpoint's mark");
    popped_.push_back(std::move(entries.back()));
    entries.pop_back();
    frames.pop_back();
    --mark_;
    if (mark_ > 0) frames_.push_back(frames.back());
  }

  // Puts the path back as it was when the checkpoint began: the entries
  // above the mark go, the entry at the mark gets its frame back, and the
  // logged entries return with theirs; `visits` follows the path's nodes,
  // which it counts once their frames are made. The path may hold one entry
  // more than frames, not counted (a slice that failed while making that
  // entry's frame). Consumes the checkpoint.
  void put_back(PathArena<S>& entries, std::vector<DfsFrame>& frames, Visits& visits) && {
    if (entries.size() > frames.size()) entries.pop_back();
    KV_CHECK(entries.size() == frames.size() && entries.size() >= mark_, "path at or above the checkpoint's mark");
    while (entries.size() > mark_) {
      visits.decrement(entries.back().node);
      entries.pop_back();
    }
    frames.resize(mark_);
    KV_CHECK(frames_.size() == popped_.size() + (mark_ > 0 ? 1 : 0), "a frame per logged entry");
    if (mark_ > 0) frames.back() = frames_.back();
    for (size_t logged = popped_.size(); logged-- > 0;) {
      visits.increment(popped_[logged].node);
      entries.push_back(std::move(popped_[logged]));
      frames.push_back(frames_[logged]);
    }
  }

  uint64_t next_start() const { return next_start_; }
  bool finished() const { return finished_; }
  const SearchStats& stats() const { return stats_; }
  // How many entries the log holds (popped from below the beginning height).
  size_t logged_entries() const { return popped_.size(); }

 private:
  uint64_t mark_ = 0;                  // the lowest height of the path since the beginning
  std::vector<PathEntry<S>> popped_;   // entries popped from the mark, top first
  std::vector<DfsFrame> frames_;       // their frames as they were, then the frame at the mark
  uint64_t next_start_ = 0;
  bool finished_ = false;
  SearchStats stats_;
};

}  // namespace korvane::traversal::engine::cursor
