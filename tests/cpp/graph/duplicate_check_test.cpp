// The parallel duplicate check of u64 keys against keys crafted to collide:
// edge IDs whose bare MurmurHash3 finaliser values differ only above the
// table's index bits would all share one probe chain, making the check
// quadratic; hashed through the process's seed they spread like any others,
// and a repeated one is still found.
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "korvane/graph/duplicate_check.hpp"
#include "korvane/pool.hpp"

namespace korvane {
namespace {

using graph::duplicate_check::has_duplicate_u64;

// The inverse of an odd number modulo 2^64 (Newton's iteration).
uint64_t inverse(uint64_t odd) {
  uint64_t inverse = odd;
  for (int round = 0; round < 6; ++round) inverse *= 2 - odd * inverse;
  return inverse;
}

// The key whose finaliser value is `hash`: the finaliser's steps undone in
// reverse order (an xor-shift by 33 bits is its own inverse).
uint64_t unmix64(uint64_t hash) {
  hash ^= hash >> 33;
  hash *= inverse(0xc4ceb9fe1a85ec53ULL);
  hash ^= hash >> 33;
  hash *= inverse(0xff51afd7ed558ccdULL);
  hash ^= hash >> 33;
  return hash;
}

// `count` keys whose bare finaliser values have 32 zero low bits.
std::vector<uint64_t> colliding_keys(size_t count) {
  std::vector<uint64_t> keys;
  keys.reserve(count);
  for (uint64_t index = 1; index <= count; ++index) keys.push_back(unmix64(index << 32));
  return keys;
}

class CraftedKeys : public ::testing::TestWithParam<size_t> {};

TEST_P(CraftedKeys, SpreadAndDuplicatesFound) {
  pool::ScopedPool pool(GetParam());
  constexpr size_t kCount = size_t{1} << 15;
  std::vector<uint64_t> keys = colliding_keys(kCount);
  for (const uint64_t key : {keys[0], keys[kCount - 1]}) {
    ASSERT_EQ(graph::duplicate_check::mix64(key) & 0xffffffffULL, 0u);  // the keys collide unseeded
  }

  uint64_t probe_steps = 0;
  EXPECT_FALSE(has_duplicate_u64(keys.data(), keys.size(), &probe_steps));
  // Unseeded, the inserts pass over kCount^2 / 2 occupied slots; a table at
  // half load averages well under one step per key.
  EXPECT_LT(probe_steps, 4 * kCount);

  keys[kCount - 7] = keys[3];
  EXPECT_TRUE(has_duplicate_u64(keys.data(), keys.size()));
}

INSTANTIATE_TEST_SUITE_P(Threads, CraftedKeys, ::testing::Values(1, 4));

}  // namespace
}  // namespace korvane
