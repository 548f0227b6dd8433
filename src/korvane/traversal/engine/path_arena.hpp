// The path arena: every search keeps the paths it is growing in one growable
// array of `PathEntry` records, each pointing to its parent by index; a path
// is the chain from an entry back to its root. Entries are shared by every
// path that runs through them and are only appended at the end and removed
// from the end.
//
// Path filter: each entry carries a 256-bit filter of the nodes on its chain.
// Node n marks two bits, b1 = n & 255 and b2 = ((n * 0x9E3779B1) mod 2^32) >>
// 24; a child's filter is its parent's plus the child's two bits. A node
// whose two bits are not both set is certainly not on the chain, so the visit
// cap needs a walk up the chain only when both are set.
//
// Also here: the record of an accepted edge waiting to become an entry
// (`EdgeEval`), the depth-first stack frame (`DfsFrame`), the engine's
// constants and `push_entry`.
//
// Thread safety: plain data. The parallel breadth-first search lets pool
// threads read an arena while nobody changes it. Entries never move: a
// reference to an entry stays valid until that entry is removed.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "korvane/error.hpp"
#include "korvane/traversal/engine/segmented_vector.hpp"

namespace korvane::traversal::engine {

// Work units of one cursor slice, and the largest breadth-first prefetch group.
inline constexpr uint64_t ADVANCE_WORK_BUDGET = 8192;
// The batch size of the drivers `search` and `search_serial`.
inline constexpr uint64_t SEARCH_BATCH_SIZE = 1024;

class PathFilter {
 public:
  static constexpr uint32_t first_bit(uint32_t node) { return node & 255u; }
  static constexpr uint32_t second_bit(uint32_t node) { return (node * 0x9E3779B1u) >> 24; }

  // The filter holding exactly `node`'s two bits.
  static PathFilter of(uint32_t node) {
    PathFilter filter;
    filter.add(node);
    return filter;
  }

  // This filter plus `node`'s two bits.
  PathFilter with(uint32_t node) const {
    PathFilter filter = *this;
    filter.add(node);
    return filter;
  }

  // False: `node` is certainly not on the chain; true: it may be.
  bool may_contain(uint32_t node) const { return test(first_bit(node)) && test(second_bit(node)); }

  bool test(uint32_t bit) const { return ((words_[bit >> 6] >> (bit & 63)) & 1u) != 0; }
  const std::array<uint64_t, 4>& words() const { return words_; }

 private:
  void add(uint32_t node) {
    set(first_bit(node));
    set(second_bit(node));
  }
  void set(uint32_t bit) { words_[bit >> 6] |= uint64_t{1} << (bit & 63); }

  std::array<uint64_t, 4> words_{};
};

template <class S>
struct PathEntry {
  // Depth-first entries leave `path_filter` empty: the visit counts of the
  // active path answer the visit cap there.
  std::optional<uint64_t> parent;  // absent for a root
  S state;                         // the state after the step that made the entry
  std::optional<uint32_t> edge;    // the edge that led here; absent for a root
  uint64_t depth = 0;              // edges from the root
  PathFilter path_filter;          // nodes on the chain, this entry included
  uint32_t node = 0;               // the node this entry stands on
};

template <class S>
using PathArena = SegmentedVector<PathEntry<S>>;

// An edge a kernel accepted, waiting to become an entry.
template <class S>
struct EdgeEval {
  S state;      // the next state (Continue) or the final state (Stop)
  uint32_t edge;
  uint32_t target;
  bool stop;    // true for Stop
};

// The depth-first position in the out-edges of one stacked entry.
struct DfsFrame {
  uint64_t next = 0;  // position of the next edge to look at
  uint64_t end = 0;   // out-degree, or 0 at the depth limit
};

// A root entry for `node` with `state`.
template <class S>
PathEntry<S> root_entry(uint32_t node, S state) {
  return PathEntry<S>{std::nullopt, std::move(state), std::nullopt, 0, PathFilter::of(node), node};
}

// Appends the child of entry `parent` reached along `edge` at `target` with
// `state` and path filter `filter`; returns its index.
template <class S>
uint64_t push_child(PathArena<S>& entries, uint64_t parent, S&& state, uint32_t edge, uint32_t target,
                    const PathFilter& filter) {
  KV_CHECK(parent < entries.size(), "parent index out of range");
  const uint64_t index = entries.size();
  // Built in place: no temporary entry is copied.
  entries.emplace_back(parent, std::move(state), edge, entries[parent].depth + 1, filter, target);
  return index;
}

// Appends the child of entry `parent` that `eval` describes, its filter the
// parent's plus the target; returns its index.
template <class S>
uint64_t push_entry(PathArena<S>& entries, uint64_t parent, EdgeEval<S> eval) {
  KV_CHECK(parent < entries.size(), "parent index out of range");
  const PathFilter filter = entries[parent].path_filter.with(eval.target);
  return push_child(entries, parent, std::move(eval.state), eval.edge, eval.target, filter);
}

}  // namespace korvane::traversal::engine
