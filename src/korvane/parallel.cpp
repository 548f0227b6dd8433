#include "korvane/parallel.hpp"

#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>

namespace korvane::parallel::detail {

void run_watched(const std::function<void()>& work, const std::function<void()>& watch,
                 std::chrono::milliseconds interval) {
  std::mutex mutex;
  std::condition_variable ended_signal;
  bool ended = false;
  std::exception_ptr failure;
  std::thread helper([&] {
    try {
      work();
    } catch (...) {
      failure = std::current_exception();
    }
    // Notified under the lock: the caller may return, and destroy the
    // condition variable, as soon as it sees `ended`.
    std::lock_guard<std::mutex> lock(mutex);
    ended = true;
    ended_signal.notify_one();
  });
  {
    std::unique_lock<std::mutex> lock(mutex);
    while (!ended_signal.wait_for(lock, interval, [&] { return ended; })) {
      lock.unlock();
      watch();
      lock.lock();
    }
  }
  helper.join();
  if (failure) std::rethrow_exception(failure);
}

}  // namespace korvane::parallel::detail
