// A one-time initialised cell: the first caller of `get_or_init` computes the
// content, concurrent callers wait for it, and everyone reads the same content
// afterwards; it never changes again. If the computation throws, the cell
// stays empty and the next caller (a waiting one included) computes again.
//
// A filled cell is read with one atomic load. Filling takes no lock and makes
// no system call unless another thread is waiting for the same cell, so
// arrays of many cells (one per node) stay cheap to fill.
//
// Thread safety: `get_or_init` and `get` may be called from any thread.
// References stay valid for the cell's lifetime.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <utility>

namespace korvane {

template <class T>
class OnceCell {
 public:
  OnceCell() = default;
  OnceCell(const OnceCell&) = delete;
  OnceCell& operator=(const OnceCell&) = delete;

  template <class F>
  const T& get_or_init(F&& init) {
    uint8_t state = state_.load(std::memory_order_acquire);
    while (state != kFull) {
      if (state == kEmpty &&
          state_.compare_exchange_strong(state, kFilling, std::memory_order_acquire, std::memory_order_acquire)) {
        fill(std::forward<F>(init));
        break;
      }
      if (state == kFilling) {
        state_.wait(kFilling, std::memory_order_acquire);
        state = state_.load(std::memory_order_acquire);
      }
    }
    return *value_;
  }

  // The content, or nullptr while the cell is empty.
  const T* get() const { return state_.load(std::memory_order_acquire) == kFull ? &*value_ : nullptr; }

 private:
  static constexpr uint8_t kEmpty = 0;
  static constexpr uint8_t kFilling = 1;
  static constexpr uint8_t kFull = 2;

  // Runs `init` as the one filler; on an exception the cell is empty again.
  template <class F>
  void fill(F&& init) {
    try {
      value_.emplace(std::forward<F>(init)());
    } catch (...) {
      state_.store(kEmpty, std::memory_order_release);
      state_.notify_all();
      throw;
    }
    state_.store(kFull, std::memory_order_release);
    state_.notify_all();
  }

  std::atomic<uint8_t> state_{kEmpty};
  std::optional<T> value_;
};

}  // namespace korvane
