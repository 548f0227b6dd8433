// The depth-first work slice of `Cursor` (included by cursor.hpp).
//
// The arena is a stack holding exactly the active path, root first, with one
// `DfsFrame` per entry. Each step either makes the next root (when the stack
// is empty), pops a finished entry (one unit), or walks the top entry's
// remaining out-edges (one unit per edge) until an edge continues, at which
// point the search descends into the new entry at once. The visit cap is
// decided by `Visits`, the active path's node counts, so depth-first entries
// carry no path filter. A path is output the moment its stopping edge is
// evaluated.
//
// The walk is the engine's hot loop. The kernel writes each new state into
// one reused buffer (`step_into`), which moves into the arena only for an
// accepted edge; the parent's entry is read in place (arena entries never
// move); edges are offered by `walk_edges`, which touches payload cells
// ahead. The counters of the walk are kept in locals and added to the
// statistics when the walk ends, however it ends.
#pragma once

#include "korvane/traversal/engine/cursor.hpp"

namespace korvane::traversal::engine::cursor {

template <class S, class P>
template <class A>
Result<std::vector<typename A::Path>> Cursor<S, P>::advance_dfs(const A& adapter, uint64_t batch_size) {
  std::vector<typename A::Path> out;
  SliceUnits units(poll_);
  const P& payloads = this->payloads();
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
    DfsFrame& frame = frames_.back();
    const uint64_t top = entries_.size() - 1;
    const PathEntry<S>& parent = entries_[top];
    const uint32_t node = parent.node;
    if (frame.next == frame.end) {
      pop_dfs_top(node);
      units.add(1);
      if (units.reached()) {
        KV_ASSIGN_OR_RETURN(const bool spent, units.at_mark());
        if (spent) break;
      }
      continue;
    }

    const uint64_t begin = frame.next;
    const uint64_t end = std::min(begin + units.room(), frame.end);
    const uint64_t cap = config_.max_visits_per_node;
    std::optional<uint64_t> descended;
    {
      detail::WalkCounters counts(stats_);
      auto visit = [&](uint32_t edge, uint32_t target) -> Result<Flow> {
        ++frame.next;
        if (visits_.count(target) >= cap) {
          ++counts.skipped;
          return Flow::Continue;
        }
        ++counts.evaluated;
        KV_ASSIGN_OR_RETURN(const Verdict verdict,
                            step_into(adapter, parent.state, payloads, node, target, edge, *scratch_));
        if (verdict == Verdict::Reject) {
          ++counts.rejected;
          return Flow::Continue;
        }
        const bool stop = verdict == Verdict::Stop;
        KV_ASSIGN_OR_RETURN(const Accepted accepted,
                            accept_child(adapter, top, std::move(*scratch_), edge, target, stop, PathFilter(), out));
        if (!accepted.emitted) {
          descended = accepted.index;
          return Flow::Stop;
        }
        if (batch_complete(out.size(), batch_size)) return Flow::Stop;
        return Flow::Continue;
      };
      KV_TRY(walk_edges(adapter, payloads, node, begin, end, frame.end, begin > 0,
                        parent.depth + 1 < config_.max_depth, visit));
    }
    units.add(frame.next - begin);
    if (descended.has_value()) {
      const uint32_t child = entries_[*descended].node;
      const uint64_t depth = entries_[*descended].depth;
      KV_ASSIGN_OR_RETURN(const uint64_t degree, dfs_degree(adapter, child, depth));
      frames_.push_back(DfsFrame{0, degree});
      // Counted once its frame is made, as a root is: an entry whose degree
      // failed is left uncounted (restoring a checkpoint relies on it).
      visits_.increment(child);
    }
    if (units.reached()) {
      KV_ASSIGN_OR_RETURN(const bool spent, units.at_mark());
      if (spent) break;
    }
  }
  return out;
}

}  // namespace korvane::traversal::engine::cursor
