// `run_task_group_watched` (see parallel.hpp) and its helper threads.
#include "korvane/parallel.hpp"

#include <unistd.h>

#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

namespace korvane::parallel {

namespace {

// A thread that runs the group of one watched call at a time and then waits
// for the next: a new thread entering the pool costs far more than handing
// work to one that has entered it before.
struct Helper {
  std::mutex mutex;
  std::condition_variable changed;  // work handed over, or work ended
  const std::function<void()>* work = nullptr;  // handed over, until it has ended
  bool ended = false;
  std::exception_ptr failure;  // of the work that ended
  pid_t process = 0;           // the process whose thread serves it
};

std::mutex g_mutex;
// Helpers waiting for work. Never freed: they wait until the process ends.
// Its capacity is kept at the number of helpers, so that handing one back
// never allocates.
std::vector<Helper*> g_idle;
size_t g_helpers = 0;  // of this process, idle or not

void serve(Helper* helper) {
  pool::prepare_thread();
  std::unique_lock<std::mutex> lock(helper->mutex);
  while (true) {
    helper->changed.wait(lock, [&] { return helper->work != nullptr; });
    const std::function<void()>& work = *helper->work;
    lock.unlock();
    std::exception_ptr failure;
    try {
      work();
    } catch (...) {
      failure = std::current_exception();
    }
    lock.lock();
    helper->work = nullptr;
    helper->failure = failure;
    helper->ended = true;
    helper->changed.notify_all();
  }
}

// An idle helper of this process, or a new one; null when the system
// refuses a new thread. Helpers left from before a fork have no thread in
// this process: they are dropped.
Helper* take_helper() {
  const pid_t process = getpid();
  std::lock_guard<std::mutex> lock(g_mutex);
  while (!g_idle.empty()) {
    Helper* helper = g_idle.back();
    g_idle.pop_back();
    if (helper->process == process) return helper;
    --g_helpers;
  }
  g_idle.reserve(g_helpers + 1);
  auto helper = std::make_unique<Helper>();
  helper->process = process;
  try {
    std::thread(serve, helper.get()).detach();
  } catch (const std::system_error&) {
    return nullptr;
  }
  ++g_helpers;
  return helper.release();
}

}  // namespace

bool run_task_group_watched(const std::function<void(TaskGroup&)>& start, const std::function<void()>& watch,
                            std::chrono::milliseconds interval) {
  const std::function<void()> work = [&] { run_task_group(start); };
  Helper* helper = take_helper();
  if (helper == nullptr) return false;
  std::exception_ptr failure;
  {
    std::unique_lock<std::mutex> lock(helper->mutex);
    helper->work = &work;
    helper->ended = false;
    helper->changed.notify_all();
    while (!helper->changed.wait_for(lock, interval, [&] { return helper->ended; })) {
      lock.unlock();
      watch();
      lock.lock();
    }
    failure = std::exchange(helper->failure, nullptr);
  }
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_idle.push_back(helper);
  }
  if (failure) std::rethrow_exception(failure);
  return true;
}

}  // namespace korvane::parallel
