// `Managed`: the life cycle every stream handed out relies on, around any
// `BatchStream`.
//
// Open from creation until the first of: an exhausted answer, an error, an
// explicit `close`, or its release. Closing happens once: the inner stream's
// statistics are taken one last time, it is closed and released (with it its
// buffers and any graph handle it holds). After that `next_batch` answers
// nothing and `stats` keeps returning the statistics taken at closing.
// Statistics are copied from the inner stream after every request, whatever
// its outcome. An exception thrown by the inner stream (a programming error)
// closes the stream before it propagates, so no half-open stream is left
// behind.
//
// Thread safety: one thread at a time; no lock.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <utility>

#include "korvane/traversal/search_stats.hpp"
#include "korvane/traversal/stream/native_batch_stream.hpp"

namespace korvane::traversal::stream {

template <BatchStream Inner>
class Managed final : public NativeBatchStream {
 public:
  explicit Managed(Inner inner) : inner_(std::in_place, std::move(inner)) {}
  ~Managed() override { close(); }
  Managed(const Managed&) = delete;
  Managed& operator=(const Managed&) = delete;

  BatchOutcome next_batch(uint64_t batch_size) override {
    if (!inner_.has_value()) return std::optional<typed::OwnedSearchResult>();
    std::optional<BatchOutcome> outcome;
    try {
      outcome.emplace(inner_->next_batch(batch_size));
    } catch (...) {
      close();
      throw;
    }
    stats_ = inner_->stats();
    if (!outcome->ok() || !outcome->value().has_value()) close();
    return std::move(*outcome);
  }

  SearchStats stats() const override { return stats_; }

  void close() override {
    if (!inner_.has_value()) return;
    stats_ = inner_->stats();
    inner_->close();
    inner_.reset();
  }

 private:
  std::optional<Inner> inner_;  // present while open
  SearchStats stats_;           // the last statistics taken from `inner_`
};

// `inner` in a boxed `Managed` with zero statistics.
template <BatchStream Inner>
std::unique_ptr<NativeBatchStream> managed(Inner inner) {
  return std::make_unique<Managed<Inner>>(std::move(inner));
}

}  // namespace korvane::traversal::stream
