// `Deferred`: a stream that builds its real stream on the first request with
// a batch size of at least 1, so that whatever building costs (decoding
// payloads, opening files) is paid only by a stream that is actually read.
//
// The builder is a one-shot function object returning
// Result<std::unique_ptr<NativeBatchStream>>; it is taken out before it is
// called, so it runs at most once. Three states: not built (builder
// present), built (real stream present), failed or closed (neither).
//   - next_batch(0) fails with "batch_size must be at least 1" before
//     anything is built;
//   - a builder error is the answer of that first request;
//   - stats are the real stream's, all zero while there is none;
//   - close releases the builder without calling it, or closes and releases
//     the real stream.
// Always used inside a `Managed`, which closes it after an error.
//
// Thread safety: one thread at a time; the builder runs on the thread of the
// first request.
#pragma once

#include <concepts>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>

#include "korvane/error.hpp"
#include "korvane/traversal/search_stats.hpp"
#include "korvane/traversal/stream/native_batch_stream.hpp"

namespace korvane::traversal::stream {

template <class B>
concept StreamBuilder = std::move_constructible<B> && requires(B builder) {
  { std::move(builder)() } -> std::same_as<Result<std::unique_ptr<NativeBatchStream>>>;
};

template <StreamBuilder B>
class Deferred {
 public:
  explicit Deferred(B init) : init_(std::in_place, std::move(init)) {}
  Deferred(Deferred&&) noexcept = default;
  Deferred& operator=(Deferred&&) noexcept = default;

  BatchOutcome next_batch(uint64_t batch_size) {
    if (batch_size == 0) return Error("batch_size must be at least 1");
    if (init_.has_value()) {
      B init = std::move(*init_);
      init_.reset();
      KV_ASSIGN_OR_RETURN(inner_, std::move(init)());
    }
    if (inner_ == nullptr) return std::optional<typed::OwnedSearchResult>();
    return inner_->next_batch(batch_size);
  }

  SearchStats stats() const { return inner_ != nullptr ? inner_->stats() : SearchStats{}; }

  void close() {
    init_.reset();
    if (inner_ != nullptr) {
      inner_->close();
      inner_.reset();
    }
  }

 private:
  std::optional<B> init_;                     // until taken
  std::unique_ptr<NativeBatchStream> inner_;  // once built
};

// A `Deferred` around `init`; nothing is built yet.
template <StreamBuilder B>
Deferred<B> deferred(B init) {
  return Deferred<B>(std::move(init));
}

}  // namespace korvane::traversal::stream
