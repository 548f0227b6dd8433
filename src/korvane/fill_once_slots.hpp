// A fixed number of slots, each empty or holding one record. A slot is filled
// at most once, by the first writer; a record that loses the race for a slot
// is dropped. A filled slot never changes.
//
// Unlike `OnceCell`, nobody waits while a record is being computed: callers
// compute outside the slot and then offer the result (`try_fill`). Only the
// store of the record itself (a move) runs inside the slot's filling state,
// and `wait` spins through that short window.
//
// Layout: one state byte per slot beside a plain array of records, so an
// empty slot costs one byte plus the record's size.
//
// Thread safety: every member may be called from any thread at any time.
// References to records stay valid for the lifetime of the slots object.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <thread>
#include <type_traits>
#include <utility>

namespace korvane {

template <class T>
class FillOnceSlots {
  static_assert(std::is_nothrow_move_constructible_v<T>, "a record is stored by a move that must not throw");

 public:
  explicit FillOnceSlots(size_t count)
      : count_(count),
        states_(new std::atomic<uint8_t>[count]()),
        records_(static_cast<T*>(::operator new(sizeof(T) * count, std::align_val_t(alignof(T))))) {}

  FillOnceSlots(const FillOnceSlots&) = delete;
  FillOnceSlots& operator=(const FillOnceSlots&) = delete;

  ~FillOnceSlots() {
    for (size_t index = 0; index < count_; ++index) {
      if (states_[index].load(std::memory_order_acquire) == kFull) {
        records_[index].~T();
      }
    }
    ::operator delete(records_, std::align_val_t(alignof(T)));
  }

  size_t size() const { return count_; }

  // The slot's record, or nullptr while it is empty (or still being filled).
  const T* get(size_t index) const {
    return states_[index].load(std::memory_order_acquire) == kFull ? &records_[index] : nullptr;
  }

  // Stores `record` when the slot is empty; true when this call filled it.
  bool try_fill(size_t index, T&& record) {
    uint8_t expected = kEmpty;
    if (!states_[index].compare_exchange_strong(expected, kFilling, std::memory_order_acquire,
                                                std::memory_order_relaxed)) {
      return false;
    }
    new (&records_[index]) T(std::move(record));
    states_[index].store(kFull, std::memory_order_release);
    return true;
  }

  // The slot's record once a fill of it has begun: waits out a concurrent
  // store. Calling it on a slot nobody fills never returns.
  const T& wait(size_t index) const {
    while (states_[index].load(std::memory_order_acquire) != kFull) {
      std::this_thread::yield();
    }
    return records_[index];
  }

 private:
  static constexpr uint8_t kEmpty = 0;
  static constexpr uint8_t kFilling = 1;
  static constexpr uint8_t kFull = 2;

  size_t count_;
  std::unique_ptr<std::atomic<uint8_t>[]> states_;
  T* records_;  // raw storage; record i is alive exactly when state i is kFull
};

}  // namespace korvane
