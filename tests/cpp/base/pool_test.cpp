/*
 * Checks that a `ScopedPool` changes the thread count only while it lives and that its arena runs
 * a whole parallel loop.
 */
#include "korvane/pool.hpp"

#include <atomic>

#include <tbb/parallel_for.h>

#include "korvane_test.hpp"

namespace korvane::pool {
namespace {

TEST(Pool, ScopedPoolFixesTheThreadCountAndRestoresIt) {
  const size_t before = thread_count();
  EXPECT_GE(before, 1u);
  {
    ScopedPool scoped(3);
    EXPECT_EQ(thread_count(), 3u);
    std::atomic<int> sum{0};
    arena().execute([&] { tbb::parallel_for(0, 100, [&](int i) { sum += i; }); });
    // 0 + 1 + ... + 99 is 4950.
    EXPECT_EQ(sum.load(), 4950);
  }
  EXPECT_EQ(thread_count(), before);
  EXPECT_FALSE(build_global(2));  // the default pool already exists
}

}  // namespace
}  // namespace korvane::pool
