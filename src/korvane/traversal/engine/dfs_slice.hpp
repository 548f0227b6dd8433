// The depth-first work slice of `Cursor` (included by cursor.hpp).
//
// The arena is a stack holding exactly the active path, root first, with one
// `DfsFrame` per entry. Each step either makes the next root (when the stack
// is empty), pops a finished entry (one unit), or walks the top entry's
// remaining out-edges (one unit per edge) until an edge continues, at which
// point the search descends into the new entry at once. The visit cap is
// decided by `Visits`, the active path's node counts. A path is output the
// moment its stopping edge is evaluated.
#pragma once

#include "korvane/traversal/engine/cursor.hpp"

namespace korvane::traversal::engine::cursor {

template <class S, class P>
template <class A>
Result<std::vector<typename A::Path>> Cursor<S, P>::advance_dfs(const A& adapter, uint64_t batch_size) {
  std::vector<typename A::Path> out;
  uint64_t units = 0;
  while (slice_may_continue(out.size(), batch_size)) {
    if (entries_.empty()) {
      if (next_start_ >= config_.start_nodes.size()) {
        finished_ = true;
        break;
      }
      const graph::repo::OwnedGraphId& start = config_.start_nodes[next_start_];
      const std::optional<uint32_t> root = adapter.resolve_start(start);
      if (!root.has_value()) {
        return Error("unknown start node " + start.display());
      }
      ++next_start_;
      entries_.push_back(root_entry(*root, adapter.initial_state()));
      KV_ASSIGN_OR_RETURN(const uint64_t degree, dfs_degree(adapter, *root, 0));
      frames_.push_back(DfsFrame{0, degree});
      visits_.increment(*root);
      ++stats_.start_nodes;
      ++stats_.path_entries;
    }

    KV_CHECK(!frames_.empty(), "active frame");
    KV_CHECK(entries_.size() == frames_.size(), "active entry");
    const DfsFrame frame = frames_.back();
    const uint64_t top = entries_.size() - 1;
    const uint32_t node = entries_[top].node;
    if (frame.next == frame.end) {
      frames_.pop_back();
      entries_.pop_back();
      visits_.decrement(node);
      ++units;
    } else {
      const uint64_t end = std::min(frame.next + (ADVANCE_WORK_BUDGET - units), frame.end);
      const P& payloads = this->payloads();
      std::optional<uint64_t> descended;
      Status walked = adapter.for_each_range(node, frame.next, end, [&](uint32_t edge, uint32_t target) -> Result<Flow> {
        ++units;
        ++frames_.back().next;
        if (visits_.count(target) >= config_.max_visits_per_node) {
          ++stats_.skipped_revisits;
          return Flow::Continue;
        }
        ++stats_.evaluated_edges;
        // Re-read the parent each time: an emitted path's push may have moved the arena.
        const PathEntry<S>& parent = entries_[top];
        KV_ASSIGN_OR_RETURN(Transition<S> transition, adapter.evaluate(parent.state, payloads, node, target, edge));
        if (transition.is_reject()) {
          ++stats_.rejected_edges;
          return Flow::Continue;
        }
        const bool stop = transition.is_stop();
        KV_ASSIGN_OR_RETURN(const Accepted accepted,
                            accept(adapter, top, EdgeEval<S>{std::move(transition).state(), edge, target, stop}, out));
        if (!accepted.emitted) {
          descended = accepted.index;
          return Flow::Stop;
        }
        if (batch_complete(out.size(), batch_size)) return Flow::Stop;
        return Flow::Continue;
      });
      if (!walked.ok()) return std::move(walked).error();
      if (descended.has_value()) {
        const uint32_t child = entries_[*descended].node;
        const uint64_t depth = entries_[*descended].depth;
        visits_.increment(child);
        KV_ASSIGN_OR_RETURN(const uint64_t degree, dfs_degree(adapter, child, depth));
        frames_.push_back(DfsFrame{0, degree});
      }
    }
    if (units >= ADVANCE_WORK_BUDGET) break;
  }
  return out;
}

}  // namespace korvane::traversal::engine::cursor
