// The breadth-first work slice of `Cursor` (included by cursor.hpp).
//
// Entries are taken from the front of the FIFO queue; their out-edges are
// evaluated in order (`step_arena_edge`: visit cap by path filter and parent
// chain, as `eval_arena_edge`; the kernel's state written into the cursor's
// reused buffer; `walk_edges` touching payload cells ahead) and accepted edges
// become arena entries, continued ones pushed at the back. Entries stay in the arena after leaving the queue
// (their descendants point to them); only stopped entries are removed.
// Before the first entry of a level group (up to 8192 queue entries of the
// same depth) is worked on, the group's nodes are announced to the adapter.
// One unit is one edge looked at or one front entry finished; a front entry
// with many edges is resumed across slices at `edge_cursor`, its degree
// computed once (`front_degree`).
#pragma once

#include "korvane/traversal/engine/cursor.hpp"

namespace korvane::traversal::engine::cursor {

template <class S, class P>
template <class A>
  requires AdapterFor<A, S, P>
Result<std::vector<typename A::Path>> Cursor<S, P>::advance_bfs(const A& adapter, uint64_t batch_size) {
  std::vector<typename A::Path> out;
  SliceUnits units(poll_);
  while (slice_may_continue(out.size(), batch_size)) {
    if (queue_.empty()) {
      finished_ = true;
      break;
    }
    const uint64_t front = queue_.front();
    KV_CHECK(front < entries_.size(), "active entry");
    const uint64_t depth = entries_[front].depth;
    const uint32_t node = entries_[front].node;

    if (prefetch_remaining_ == 0) {
      prefetch_group_.clear();
      for (auto it = queue_.begin(); it != queue_.end() && prefetch_group_.size() < ADVANCE_WORK_BUDGET; ++it) {
        const PathEntry<S>& entry = entries_[*it];
        if (entry.depth != depth) break;
        prefetch_group_.push_back(entry.node);
      }
      prefetch_remaining_ = prefetch_group_.size();
      // At the depth limit the group's edges are never read: nothing to announce.
      if (depth < config_.max_depth) KV_TRY(adapter.prefetch(prefetch_group_));
    }

    KV_ASSIGN_OR_RETURN(const uint64_t degree, front_degree_of(adapter, node, depth));

    if (edge_cursor_ == degree) {
      drop_front();
      if (prefetch_remaining_ > 0) --prefetch_remaining_;
      units.add(1);
    } else {
      const uint64_t begin = edge_cursor_;
      const uint64_t end = std::min(begin + units.room(), degree);
      const P& payloads = this->payloads();
      // The front entry stays in place while its edges are walked.
      const PathEntry<S>& from = entries_[front];
      const uint64_t cap = config_.max_visits_per_node;
      detail::WalkCounters counts(stats_);
      auto visit = [&](uint32_t edge, uint32_t target) -> Result<Flow> {
        ++edge_cursor_;
        KV_ASSIGN_OR_RETURN(const Verdict verdict, step_arena_edge(adapter, entries_, front, from, edge, target, cap,
                                                                   payloads, counts, *scratch_));
        if (verdict == Verdict::Reject) return Flow::Continue;
        KV_ASSIGN_OR_RETURN(const Accepted accepted,
                            accept_child(adapter, front, std::move(*scratch_), edge, target, verdict == Verdict::Stop,
                                         from.path_filter.with(target), out));
        if (!accepted.emitted) queue_.push_back(accepted.index);
        if (batch_complete(out.size(), batch_size)) return Flow::Stop;
        return Flow::Continue;
      };
      Status walked =
          walk_edges(adapter, payloads, node, begin, end, degree, begin > 0, depth + 1 < config_.max_depth, visit);
      units.add(edge_cursor_ - begin);
      if (!walked.ok()) return std::move(walked).error();
    }
    if (units.reached()) {
      KV_ASSIGN_OR_RETURN(const bool spent, units.at_mark());
      if (spent) break;
    }
  }
  return out;
}

}  // namespace korvane::traversal::engine::cursor
