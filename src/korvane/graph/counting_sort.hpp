// Building blocks of the stable counting sorts that lay out the adjacency
// arrays (by source for the outgoing CSR, by target for the reverse index),
// serial or split over the worker pool.
//
// Parallel form: the items are cut into C consecutive chunks. Each chunk
// counts its keys into its own row of a C x key_count table; the table is then
// turned into write cursors: chunk c's first slot for key k is
// offsets[k] + (the counts of key k in chunks before c). Each chunk finally
// places its items in its own order at its own cursors. Because chunks are
// consecutive and each is placed in order, the result is exactly the serial
// stable counting sort.
//
// The table costs C x key_count u32 entries, so C is kept to at most about
// 2 x items / key_count (and the pool's thread count).
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "korvane/parallel.hpp"

namespace korvane::graph::counting_sort {

// The number of chunks worth using for `items` items over `key_count` keys
// (1 means: sort serially).
inline size_t chunk_count(size_t items, size_t key_count) {
  if (items < parallel::kMinParallelItems) return 1;
  const size_t threads = pool::thread_count();
  const size_t by_memory = key_count == 0 ? threads : (2 * items) / key_count;
  return std::max<size_t>(1, std::min(threads, by_memory));
}

// Per-chunk key counts, then per-chunk write cursors.
class ChunkedCursors {
 public:
  ChunkedCursors(size_t chunks, size_t key_count)
      : chunks_(chunks), key_count_(key_count), table_(std::make_unique_for_overwrite<uint32_t[]>(chunks * key_count)) {}

  size_t chunks() const { return chunks_; }
  // Chunk c's row: counts while counting, write cursors after `to_cursors`.
  uint32_t* row(size_t chunk) { return table_.get() + chunk * key_count_; }

  // Turns the counts into write cursors and fills `offsets` (key_count + 1
  // entries: offsets[k] is the first slot of key k, offsets[key_count] the total).
  void to_cursors(std::vector<uint32_t>& offsets) {
    offsets.assign(key_count_ + 1, 0);
    uint32_t* totals = offsets.data() + 1;
    const size_t grain = 1 << 14;
    parallel::for_chunks(key_count_, grain, [&](size_t begin, size_t end) {
      std::fill(totals + begin, totals + end, 0);
      for (size_t chunk = 0; chunk < chunks_; ++chunk) {
        const uint32_t* counts = row(chunk);
        for (size_t key = begin; key < end; ++key) totals[key] += counts[key];
      }
    });
    for (size_t key = 1; key <= key_count_; ++key) offsets[key] += offsets[key - 1];
    parallel::for_chunks(key_count_, grain, [&](size_t begin, size_t end) {
      std::vector<uint32_t> running(offsets.begin() + static_cast<long>(begin), offsets.begin() + static_cast<long>(end));
      for (size_t chunk = 0; chunk < chunks_; ++chunk) {
        uint32_t* cursors = row(chunk);
        for (size_t key = begin; key < end; ++key) {
          const uint32_t count = cursors[key];
          cursors[key] = running[key - begin];
          running[key - begin] += count;
        }
      }
    });
  }

 private:
  size_t chunks_;
  size_t key_count_;
  std::unique_ptr<uint32_t[]> table_;
};

// Runs body(chunk, bound(chunk), bound(chunk + 1)) for chunks 0 .. C-1, on
// the pool when C > 1 (one task per chunk). `bound` must be non-decreasing.
template <class Bound, class Body>
void for_each_chunk(size_t chunks, const Bound& bound, const Body& body) {
  if (chunks == 1) {
    body(size_t{0}, bound(0), bound(1));
    return;
  }
  parallel::parallel_map(chunks, [&](size_t chunk) { body(chunk, bound(chunk), bound(chunk + 1)); });
}

}  // namespace korvane::graph::counting_sort
