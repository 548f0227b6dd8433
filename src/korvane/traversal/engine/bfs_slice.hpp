// The breadth-first work slice of `Cursor` (included by cursor.hpp).
//
// Entries are taken from the front of the FIFO queue; their out-edges are
// evaluated in order with `eval_arena_edge` (visit cap by path filter and
// parent chain) and accepted edges become arena entries, continued ones
// pushed at the back. Entries stay in the arena after leaving the queue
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
  uint64_t units = 0;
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

    if (!front_degree_.has_value()) {
      if (depth < config_.max_depth) {
        KV_ASSIGN_OR_RETURN(front_degree_, adapter.out_degree(node));
      } else {
        front_degree_ = 0;
      }
    }
    const uint64_t degree = *front_degree_;

    if (edge_cursor_ == degree) {
      queue_.pop_front();
      edge_cursor_ = 0;
      front_degree_.reset();
      if (prefetch_remaining_ > 0) --prefetch_remaining_;
      ++units;
    } else {
      const uint64_t end = std::min(edge_cursor_ + (ADVANCE_WORK_BUDGET - units), degree);
      const P& payloads = this->payloads();
      Status walked = adapter.for_each_range(node, edge_cursor_, end, [&](uint32_t edge, uint32_t target) -> Result<Flow> {
        ++units;
        ++edge_cursor_;
        KV_ASSIGN_OR_RETURN(std::optional<EdgeEval<S>> eval,
                            eval_arena_edge(adapter, entries_, front, edge, target, config_, stats_, payloads));
        if (eval.has_value()) {
          KV_ASSIGN_OR_RETURN(const Accepted accepted, accept(adapter, front, std::move(*eval), out));
          if (!accepted.emitted) queue_.push_back(accepted.index);
        }
        if (batch_complete(out.size(), batch_size)) return Flow::Stop;
        return Flow::Continue;
      });
      if (!walked.ok()) return std::move(walked).error();
    }
    if (units >= ADVANCE_WORK_BUDGET) break;
  }
  return out;
}

}  // namespace korvane::traversal::engine::cursor
