// `NativeBatchStream`: a native-kernel search consumed one batch at a time.
//
// A synchronous pull stream: each `next_batch` computes exactly the batch it
// returns (at most batch-size paths) on the calling thread; nothing runs
// between two calls. Operations:
//   - next_batch(n): a batch (owned paths plus the statistics after it),
//     nothing once the stream is exhausted, or an error;
//   - stats(): a copy of the current statistics;
//   - close(): ends the stream and releases what it holds; never fails.
// Every stream handed out is a boxed `Managed` (managed.hpp), which closes
// itself on exhaustion and on an error, keeps its last statistics, and is
// closed when released.
//
// `BatchStream` is the same three operations without dynamic dispatch, which
// the stream types inside a `Managed` implement.
//
// Thread safety: one thread at a time; a stream takes no lock.
#pragma once

#include <concepts>
#include <cstdint>
#include <optional>

#include "korvane/error.hpp"
#include "korvane/traversal/search_stats.hpp"
#include "korvane/traversal/typed/owned_search_result.hpp"

namespace korvane::traversal::stream {

// The answer of one batch request: a batch, nothing (exhausted) or an error.
using BatchOutcome = Result<std::optional<typed::OwnedSearchResult>>;

class NativeBatchStream {
 public:
  virtual ~NativeBatchStream() = default;

  virtual BatchOutcome next_batch(uint64_t batch_size) = 0;
  virtual SearchStats stats() const = 0;
  virtual void close() = 0;
};

template <class S>
concept BatchStream = requires(S& stream, const S& view, uint64_t batch_size) {
  { stream.next_batch(batch_size) } -> std::same_as<BatchOutcome>;
  { view.stats() } -> std::same_as<SearchStats>;
  stream.close();
};

}  // namespace korvane::traversal::stream
