// An append-and-pop-at-the-end array whose elements never move.
//
// Storage is a list of blocks of geometrically growing size (64, 128, 256,
// ... elements): appending never relocates existing elements, so growth
// costs no copies and no transient doubling of memory, and element
// references stay valid until that element is popped. Index i lives in
// block k = bit_width(i + 64) - 7 at position (i + 64) - (64 << k).
//
// The path arena of a breadth-first search holds every continued entry of
// the search, often millions of them; a plain vector would copy them all at
// every doubling.
//
// Thread safety: plain data; concurrent reads are safe while nobody appends
// or pops.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <utility>
#include <vector>

namespace korvane::traversal::engine {

template <class T>
class SegmentedVector {
  static constexpr unsigned kFirstBlockShift = 6;
  static constexpr size_t kFirstBlock = size_t{1} << kFirstBlockShift;

 public:
  SegmentedVector() = default;
  SegmentedVector(const SegmentedVector&) = delete;
  SegmentedVector& operator=(const SegmentedVector&) = delete;
  SegmentedVector(SegmentedVector&& other) noexcept
      : blocks_(std::move(other.blocks_)), size_(std::exchange(other.size_, 0)) {}
  SegmentedVector& operator=(SegmentedVector&& other) noexcept {
    if (this != &other) {
      release();
      blocks_ = std::move(other.blocks_);
      size_ = std::exchange(other.size_, 0);
    }
    return *this;
  }
  ~SegmentedVector() { release(); }

  size_t size() const noexcept { return size_; }
  bool empty() const noexcept { return size_ == 0; }

  [[gnu::always_inline]] T& operator[](size_t index) noexcept { return *slot(index); }
  [[gnu::always_inline]] const T& operator[](size_t index) const noexcept { return *slot(index); }
  T& back() noexcept { return (*this)[size_ - 1]; }
  const T& back() const noexcept { return (*this)[size_ - 1]; }

  template <class... Args>
  T& emplace_back(Args&&... args) {
    const auto [block, position] = locate(size_);
    if (block == blocks_.size()) {
      blocks_.push_back(static_cast<T*>(
          ::operator new(block_capacity(block) * sizeof(T), std::align_val_t{alignof(T)})));
    }
    T* element = new (blocks_[block] + position) T(std::forward<Args>(args)...);
    ++size_;
    return *element;
  }
  void push_back(T value) { emplace_back(std::move(value)); }

  [[gnu::always_inline]] void pop_back() noexcept {
    --size_;
    slot(size_)->~T();
  }

  // Destroys every element; the blocks are released too.
  void clear() noexcept { release(); }

 private:
  static size_t block_capacity(size_t block) noexcept { return kFirstBlock << block; }

  [[gnu::always_inline]] static std::pair<size_t, size_t> locate(size_t index) noexcept {
    const size_t shifted = index + kFirstBlock;
    const size_t block = static_cast<size_t>(std::bit_width(shifted)) - 1 - kFirstBlockShift;
    return {block, shifted - (kFirstBlock << block)};
  }

  [[gnu::always_inline]] T* slot(size_t index) const noexcept {
    const auto [block, position] = locate(index);
    return blocks_[block] + position;
  }

  void release() noexcept {
    while (size_ > 0) pop_back();
    for (T* block : blocks_) ::operator delete(block, std::align_val_t{alignof(T)});
    blocks_.clear();
  }

  std::vector<T*> blocks_;
  size_t size_ = 0;
};

}  // namespace korvane::traversal::engine
