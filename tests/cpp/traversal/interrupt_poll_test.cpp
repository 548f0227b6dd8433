// The pace at which work asks its interrupt check: never without a check,
// at least once per largest stride however fast the units are, and after
// every unit once units take longer than a stride should.
#include "korvane/traversal/engine/interrupt_poll.hpp"

#include <chrono>
#include <cstdint>
#include <limits>
#include <thread>

#include "korvane_test.hpp"

namespace korvane::traversal::engine {
namespace {

using namespace std::chrono_literals;

// Counts its asks; answers stop from the `stop_at`-th on (0: never).
class CountingCheck final : public InterruptCheck {
 public:
  explicit CountingCheck(uint64_t stop_at = 0) : stop_at_(stop_at) {}
  bool stop_requested() noexcept override { return ++asked_ == stop_at_; }
  uint64_t asked() const { return asked_; }

 private:
  const uint64_t stop_at_;
  uint64_t asked_ = 0;
};

// Runs `units` units one by one, each after `work()`; how many ran before
// the poll answered stop (all of them when it never did).
template <class Work>
uint64_t run_units(InterruptPoll& poll, uint64_t units, Work work) {
  for (uint64_t done = 0; done < units; ++done) {
    EXPECT_GE(poll.units_left(), 1u);
    EXPECT_LE(poll.units_left(), INTERRUPT_POLL_MAX_STRIDE);
    work();
    if (poll.spent(1)) return done + 1;
  }
  return units;
}

TEST(InterruptPoll, WithoutACheckNothingIsEverAsked) {
  InterruptPoll poll;
  EXPECT_EQ(poll.units_left(), std::numeric_limits<uint64_t>::max());
  EXPECT_FALSE(poll.spent(uint64_t{1} << 40));
  InterruptPoll given_none(nullptr, 5);
  EXPECT_EQ(given_none.units_left(), std::numeric_limits<uint64_t>::max());
}

TEST(InterruptPoll, FastUnitsAreAskedForAtLeastOncePerLargestStride) {
  CountingCheck check;
  InterruptPoll poll(&check);
  const uint64_t units = 20 * INTERRUPT_POLL_MAX_STRIDE;
  EXPECT_EQ(run_units(poll, units, [] {}), units);
  EXPECT_GE(check.asked(), units / INTERRUPT_POLL_MAX_STRIDE);
}

TEST(InterruptPoll, SlowUnitsAreAskedForAfterEachAndStopAtOnce) {
  CountingCheck check(/*stop_at=*/6);
  // A first stride larger than one unit is cut down by the first ask.
  InterruptPoll poll(&check, 2);
  const uint64_t ran = run_units(poll, 100, [] { std::this_thread::sleep_for(2ms); });
  EXPECT_EQ(check.asked(), 6u);
  EXPECT_EQ(ran, 7u);
  EXPECT_EQ(poll.stride(), 1u);
}

TEST(InterruptPoll, UnitsCountedWithoutAskingCompleteTheStride) {
  CountingCheck check;
  InterruptPoll poll(&check, 4);
  poll.count(3);
  EXPECT_EQ(poll.units_left(), 1u);
  poll.count(5);  // more than was left: asked for after the next unit
  EXPECT_EQ(poll.units_left(), 1u);
  EXPECT_EQ(check.asked(), 0u);
  EXPECT_FALSE(poll.spent(1));
  EXPECT_EQ(check.asked(), 1u);
}

}  // namespace
}  // namespace korvane::traversal::engine
