// `Visits`: how often each node occurs on the active depth-first path.
//
// Three forms: `Bits` (one bit per node, for the default cap of 1), `Counts`
// (one u64 per node) and `Sparse` (a map; the empty value of a cursor that is
// not initialised or has been closed). A node index beyond the sized node
// count, and decrementing a node that `Sparse` does not hold, are programming
// errors.
//
// Thread safety: owned by one cursor, used by one thread at a time.
#pragma once

#include <cstdint>
#include <variant>
#include <vector>

#include <absl/container/flat_hash_map.h>

#include "korvane/error.hpp"

namespace korvane::traversal::engine::cursor {

class Visits {
 public:
  struct Bits {
    std::vector<uint64_t> words;  // bit n & 63 of word n >> 6
    size_t node_count = 0;
  };
  struct Counts {
    std::vector<uint64_t> counts;
  };
  struct Sparse {
    absl::flat_hash_map<uint32_t, uint64_t> counts;
  };

  Visits() = default;
  static Visits bits(size_t node_count) {
    Visits visits;
    visits.form_ = Bits{std::vector<uint64_t>((node_count + 63) / 64, 0), node_count};
    return visits;
  }
  static Visits counts(size_t node_count) {
    Visits visits;
    visits.form_ = Counts{std::vector<uint64_t>(node_count, 0)};
    return visits;
  }
  static Visits sparse() { return Visits(); }

  bool is_bits() const { return form_.index() == 0; }
  bool is_counts() const { return form_.index() == 1; }
  bool is_sparse() const { return form_.index() == 2; }

  // The Bits form (the default cap of 1) is the hot path and stays inline.
  [[gnu::always_inline]] uint64_t count(uint32_t node) const {
    if (const Bits* bits = std::get_if<Bits>(&form_); bits != nullptr && node < bits->node_count) [[likely]] {
      return (bits->words[node >> 6] >> (node & 63)) & 1u;
    }
    return count_slow(node);
  }

  [[gnu::always_inline]] void increment(uint32_t node) {
    if (Bits* bits = std::get_if<Bits>(&form_); bits != nullptr && node < bits->node_count) [[likely]] {
      bits->words[node >> 6] |= uint64_t{1} << (node & 63);
      return;
    }
    increment_slow(node);
  }

  [[gnu::always_inline]] void decrement(uint32_t node) {
    if (Bits* bits = std::get_if<Bits>(&form_); bits != nullptr && node < bits->node_count) [[likely]] {
      bits->words[node >> 6] &= ~(uint64_t{1} << (node & 63));
      return;
    }
    decrement_slow(node);
  }

 private:
  [[gnu::noinline]] uint64_t count_slow(uint32_t node) const {
    KV_CHECK(!is_bits(), "visited node index out of range");
    if (const Counts* counts = std::get_if<Counts>(&form_)) {
      KV_CHECK(node < counts->counts.size(), "visited node index out of range");
      return counts->counts[node];
    }
    const Sparse& sparse = std::get<Sparse>(form_);
    auto found = sparse.counts.find(node);
    return found == sparse.counts.end() ? 0 : found->second;
  }

  [[gnu::noinline]] void increment_slow(uint32_t node) {
    KV_CHECK(!is_bits(), "visited node index out of range");
    if (Counts* counts = std::get_if<Counts>(&form_)) {
      KV_CHECK(node < counts->counts.size(), "visited node index out of range");
      ++counts->counts[node];
    } else {
      ++std::get<Sparse>(form_).counts[node];
    }
  }

  [[gnu::noinline]] void decrement_slow(uint32_t node) {
    KV_CHECK(!is_bits(), "visited node index out of range");
    if (Counts* counts = std::get_if<Counts>(&form_)) {
      KV_CHECK(node < counts->counts.size(), "visited node index out of range");
      KV_CHECK(counts->counts[node] > 0, "active path node is counted");
      --counts->counts[node];
    } else {
      Sparse& sparse = std::get<Sparse>(form_);
      auto found = sparse.counts.find(node);
      KV_CHECK(found != sparse.counts.end(), "active path node is counted");
      if (--found->second == 0) sparse.counts.erase(found);
    }
  }

  std::variant<Bits, Counts, Sparse> form_{Sparse{}};
};

}  // namespace korvane::traversal::engine::cursor
