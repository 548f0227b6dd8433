// `drain_batches`: a search run to completion by asking a cursor for batches.
//
// The concatenation of every `next_batch(adapter, batch_size)` of `cursor`
// until it answers exhausted, or the first error (the paths of earlier
// batches are dropped with it). Works with any cursor that answers
// `next_batch` (the serial `Cursor`, the parallel searches, `GraphCursor`);
// the cursor is left as its last `next_batch` left it, so its statistics are
// those at the end (or at the error).
//
// Thread safety: as the cursor's `next_batch`.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "korvane/error.hpp"

namespace korvane::traversal::engine {

template <class C, class A>
Result<std::vector<typename A::Path>> drain_batches(C& cursor, const A& adapter, uint64_t batch_size) {
  std::vector<typename A::Path> paths;
  while (true) {
    KV_ASSIGN_OR_RETURN(auto batch, cursor.next_batch(adapter, batch_size));
    if (!batch.has_value()) return paths;
    if (paths.empty()) {
      paths = std::move(*batch);
    } else {
      for (auto& path : *batch) paths.push_back(std::move(path));
    }
  }
}

}  // namespace korvane::traversal::engine
