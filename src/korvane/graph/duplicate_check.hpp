// Parallel checks for a repeated key among many (edge IDs during graph
// construction), used by the parallel construction path, which only needs to
// know WHETHER a duplicate exists (the serial path then finds the first one
// in row order for the message).
//
// Algorithm: one insert-only open-addressing table with linear probing,
// filled by all pool threads at once with compare-and-swap on each slot. A
// thread that meets its own key already in a slot has found a duplicate.
// u64 keys are stored as key + 1 (0 marks an empty slot; the key 2^64 - 1 is
// counted on the side) at the position of their hash through the process's
// random seed, so that keys chosen to share one probe chain under the bare
// finaliser spread as any others do. String keys are stored as (32-bit hash
// fingerprint, row + 1), placed by abseil's hash (seeded per process too),
// and compared by content only when the fingerprints match.
//
// Thread safety: the functions are re-entrant; the inputs are only read.
#pragma once

#include <atomic>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>
#include <string_view>

#include <absl/hash/hash.h>

#include "korvane/hash_seed.hpp"
#include "korvane/parallel.hpp"

namespace korvane::graph::duplicate_check {

// The finaliser of MurmurHash3: a cheap, well-mixing 64-bit hash.
inline uint64_t mix64(uint64_t key) {
  key ^= key >> 33;
  key *= 0xff51afd7ed558ccdULL;
  key ^= key >> 33;
  key *= 0xc4ceb9fe1a85ec53ULL;
  key ^= key >> 33;
  return key;
}

namespace detail {

struct FreeDeleter {
  void operator()(uint64_t* table) const { std::free(table); }
};
using Table = std::unique_ptr<uint64_t[], FreeDeleter>;

// A zeroed table of a power-of-two size with room for `count` keys at a load
// of at most two thirds. Zero pages come from the system lazily.
inline Table make_table(size_t count, size_t& mask) {
  const size_t capacity = std::bit_ceil(count + count / 2 + 16);
  mask = capacity - 1;
  auto* table = static_cast<uint64_t*>(std::calloc(capacity, sizeof(uint64_t)));
  if (table == nullptr) throw std::bad_alloc();
  return Table(table);
}

}  // namespace detail

// True when two of values[0 .. count) are equal. When `probe_steps` is given,
// it receives the number of occupied slots that the inserts passed over
// (below the key count for keys that spread, as any keys do through the
// seed; tests read it).
inline bool has_duplicate_u64(const uint64_t* values, size_t count, uint64_t* probe_steps = nullptr) {
  if (count < 2) return false;
  size_t mask = 0;
  detail::Table table = detail::make_table(count, mask);
  const uint64_t seed = process_hash_seed();
  std::atomic<bool> duplicate{false};
  std::atomic<size_t> max_keys{0};
  std::atomic<uint64_t> steps{0};
  parallel::for_chunks(count, 1 << 14, [&](size_t begin, size_t end) {
    uint64_t chunk_steps = 0;
    for (size_t row = begin; row < end; ++row) {
      const uint64_t key = values[row];
      if (key == UINT64_MAX) [[unlikely]] {
        if (max_keys.fetch_add(1, std::memory_order_relaxed) > 0) duplicate.store(true, std::memory_order_relaxed);
        continue;
      }
      const uint64_t stored = key + 1;
      size_t pos = mix64(key ^ seed) & mask;
      while (true) {
        std::atomic_ref<uint64_t> slot(table[pos]);
        uint64_t current = slot.load(std::memory_order_relaxed);
        if (current == 0 && slot.compare_exchange_strong(current, stored, std::memory_order_relaxed)) break;
        if (current == stored) {
          duplicate.store(true, std::memory_order_relaxed);
          steps.fetch_add(chunk_steps, std::memory_order_relaxed);
          return;
        }
        pos = (pos + 1) & mask;
        ++chunk_steps;
      }
    }
    steps.fetch_add(chunk_steps, std::memory_order_relaxed);
  });
  if (probe_steps != nullptr) *probe_steps = steps.load();
  return duplicate.load();
}

// True when two of the strings key_at(0 .. count) are equal; count must be
// below 2^32 - 1. `key_at(row)` returns a std::string_view.
template <class KeyAt>
bool has_duplicate_str(size_t count, const KeyAt& key_at) {
  if (count < 2) return false;
  size_t mask = 0;
  detail::Table table = detail::make_table(count, mask);
  std::atomic<bool> duplicate{false};
  parallel::for_chunks(count, 1 << 13, [&](size_t begin, size_t end) {
    for (size_t row = begin; row < end; ++row) {
      const std::string_view key = key_at(row);
      const uint64_t hash = absl::Hash<std::string_view>{}(key);
      const uint64_t fingerprint = hash >> 32;
      const uint64_t stored = (fingerprint << 32) | (row + 1);
      size_t pos = mix64(hash) & mask;
      while (true) {
        std::atomic_ref<uint64_t> slot(table[pos]);
        uint64_t current = slot.load(std::memory_order_relaxed);
        if (current == 0 && slot.compare_exchange_strong(current, stored, std::memory_order_relaxed)) break;
        if ((current >> 32) == fingerprint && key_at((current & 0xffffffffULL) - 1) == key) {
          duplicate.store(true, std::memory_order_relaxed);
          return;
        }
        pos = (pos + 1) & mask;
      }
    }
  });
  return duplicate.load();
}

}  // namespace korvane::graph::duplicate_check
