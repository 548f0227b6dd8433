/*
 * Checks `run_task_group_watched`, which runs a group of tasks on the pool while the calling
 * thread calls a watch function at an interval. The tasks wait for the watch, and shared atomics
 * record which thread did what; the caller reads them once the group has finished. A second test
 * sends an exception from a task to the caller.
 */
#include "korvane/parallel.hpp"

#include <atomic>
#include <chrono>
#include <thread>

#include "korvane/error.hpp"
#include "korvane/pool.hpp"
#include "korvane_test.hpp"

namespace korvane::parallel {
namespace {

using namespace std::chrono_literals;

TEST(RunTaskGroupWatched, WatchRunsOnTheCallingThreadWhileTheGroupRuns) {
  pool::ScopedPool scoped(2);
  const std::thread::id caller = std::this_thread::get_id();
  std::atomic<int> watched{0};
  std::atomic<bool> watched_elsewhere{false};
  std::atomic<bool> task_on_caller{false};
  std::atomic<int> finished{0};
  const bool watched_run = run_task_group_watched(
      [&](TaskGroup& group) {
        // Twice as many tasks as pool threads, so some may have to wait for a free one.
        for (int task = 0; task < 4; ++task) {
          group.run([&] {
            if (std::this_thread::get_id() == caller) task_on_caller = true;
            // Each task lasts until the caller has watched twice (a generous
            // deadline keeps a broken watch from hanging the test).
            const auto deadline = std::chrono::steady_clock::now() + 60s;
            while (watched.load() < 2 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
            ++finished;
          });
        }
      },
      [&] {
        if (std::this_thread::get_id() != caller) watched_elsewhere = true;
        ++watched;
      },
      1ms);
  ASSERT_TRUE(watched_run);
  EXPECT_GE(watched.load(), 2);
  EXPECT_FALSE(watched_elsewhere.load());
  EXPECT_FALSE(task_on_caller.load());
  EXPECT_EQ(finished.load(), 4);
}

TEST(RunTaskGroupWatched, AnExceptionOfATaskReachesTheCaller) {
  pool::ScopedPool scoped(2);
  // The exception starts inside a task, and EXPECT_THROW sees it only if this call throws it
  // again.
  EXPECT_THROW(static_cast<void>(run_task_group_watched(
                   [](TaskGroup& group) { group.run([] { KV_CHECK(false, "broken invariant in a task"); }); }, [] {},
                   1ms)),
               ProgrammingError);
}

}  // namespace
}  // namespace korvane::parallel
