// A one-time initialised cell: the first caller of `get_or_init` computes the
// content, concurrent callers wait for it, and everyone reads the same content
// afterwards; it never changes again.
//
// Thread safety: `get_or_init` and `get` may be called from any thread.
// References stay valid for the cell's lifetime.
#pragma once

#include <atomic>
#include <mutex>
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
    std::call_once(flag_, [&] {
      value_.emplace(std::forward<F>(init)());
      ready_.store(true, std::memory_order_release);
    });
    return *value_;
  }

  // The content, or nullptr while the cell is empty.
  const T* get() const {
    return ready_.load(std::memory_order_acquire) ? &*value_ : nullptr;
  }

 private:
  std::once_flag flag_;
  std::atomic<bool> ready_{false};
  std::optional<T> value_;
};

}  // namespace korvane
