// Run-time borrow tracking of a single-threaded container that is changed
// through a read-only reference (interior mutability): a lookup holds a
// shared borrow, a change holds the exclusive borrow, each for one scope.
// Taking a borrow that conflicts with one already held (a lookup while the
// container is being changed, or a change while it is read) is a programming
// error: such containers are never re-entered.
//
//   BorrowTracker borrows;
//   { const auto reading = borrows.shared("cache already mutably borrowed"); ... }
//   { const auto changing = borrows.exclusive("cache already borrowed"); ... }
//
// Thread safety: none; the tracker and its container belong to one thread.
#pragma once

#include <cstdint>

#include "korvane/error.hpp"

namespace korvane {

class BorrowTracker {
 public:
  class Shared {
   public:
    explicit Shared(const BorrowTracker& tracker) : tracker_(tracker) { ++tracker_.state_; }
    Shared(const Shared&) = delete;
    Shared& operator=(const Shared&) = delete;
    ~Shared() { --tracker_.state_; }

   private:
    const BorrowTracker& tracker_;
  };

  class Exclusive {
   public:
    explicit Exclusive(const BorrowTracker& tracker) : tracker_(tracker) { tracker_.state_ = kExclusive; }
    Exclusive(const Exclusive&) = delete;
    Exclusive& operator=(const Exclusive&) = delete;
    ~Exclusive() { tracker_.state_ = 0; }

   private:
    const BorrowTracker& tracker_;
  };

  BorrowTracker() = default;
  // A moved or copied container starts without borrows.
  BorrowTracker(const BorrowTracker&) noexcept {}
  BorrowTracker& operator=(const BorrowTracker&) noexcept { return *this; }

  // A shared borrow; `conflict` is the programming error raised while the
  // exclusive borrow is held.
  [[nodiscard]] Shared shared(const char* conflict) const {
    KV_CHECK(state_ != kExclusive, conflict);
    return Shared(*this);
  }

  // The exclusive borrow; `conflict` is the programming error raised while
  // any borrow is held.
  [[nodiscard]] Exclusive exclusive(const char* conflict) const {
    KV_CHECK(state_ == 0, conflict);
    return Exclusive(*this);
  }

 private:
  static constexpr int64_t kExclusive = -1;
  mutable int64_t state_ = 0;  // > 0: shared borrows, -1: the exclusive borrow
};

}  // namespace korvane
