// The typed payload cache's map: creation with a fresh hash seed, emptying.
#include "korvane/traversal/typed/typed_payload_cache.hpp"

#include <atomic>
#include <chrono>

namespace korvane::traversal::typed {

namespace {

// A new seed per map: a process-wide sequence number and the clock, mixed by
// abseil's hash, whose own seed differs from process to process.
uint64_t fresh_seed() {
  static std::atomic<uint64_t> sequence{0};
  const uint64_t number = sequence.fetch_add(1, std::memory_order_relaxed);
  const auto now = std::chrono::steady_clock::now().time_since_epoch().count();
  return absl::HashOf(number, now);
}

}  // namespace

TypedPayloadCache::Map TypedPayloadCache::fresh_map() { return Map(0, SeededHash{fresh_seed()}); }

TypedPayloadCache::TypedPayloadCache() : entries_(fresh_map()) {}

void TypedPayloadCache::clear() {
  const auto emptying = borrows_.exclusive("typed payload cache already borrowed");
  entries_ = fresh_map();
}

size_t TypedPayloadCache::size() const {
  const auto reading = borrows_.shared("typed payload cache already mutably borrowed");
  return entries_.size();
}

}  // namespace korvane::traversal::typed
