/*
 * Races eight threads to fill one `OnceCell` and checks that a single fill serves them all, then
 * checks that a fill that throws can be tried again.
 */
#include "korvane/once_cell.hpp"

#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

#include "korvane_test.hpp"

namespace korvane {
namespace {

TEST(OnceCell, OneFillerAndEveryoneSeesItsValue) {
  OnceCell<std::vector<int>> cell;
  EXPECT_EQ(cell.get(), nullptr);
  std::atomic<int> fills{0};
  std::atomic<bool> go{false};
  // One slot per thread, sized before any thread starts, so the writes need no lock and the joins
  // make them visible.
  std::vector<const std::vector<int>*> seen(8, nullptr);
  std::vector<std::thread> threads;
  for (size_t index = 0; index < seen.size(); ++index) {
    threads.emplace_back([&, index] {
      while (!go.load()) std::this_thread::yield();
      seen[index] = &cell.get_or_init([&] {
        ++fills;
        std::this_thread::yield();
        return std::vector<int>{1, 2, 3};
      });
    });
  }
  // Released only after every thread exists, so that they compete for the first fill.
  go = true;
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(fills.load(), 1);
  for (const std::vector<int>* value : seen) EXPECT_EQ(value, cell.get());
  EXPECT_EQ(*cell.get(), (std::vector<int>{1, 2, 3}));
}

TEST(OnceCell, AFailedFillLeavesTheCellEmpty) {
  OnceCell<int> cell;
  EXPECT_THROW(cell.get_or_init([]() -> int { throw std::runtime_error("no"); }), std::runtime_error);
  EXPECT_EQ(cell.get(), nullptr);
  EXPECT_EQ(cell.get_or_init([] { return 7; }), 7);
  EXPECT_EQ(cell.get_or_init([] { return 8; }), 7);
}

}  // namespace
}  // namespace korvane
