// The state of a path under an expression kernel.
//
// - `StateValue`: one slot: a scalar `Value` held inline, or a shared
//   immutable List or Struct. Copying a slot never copies a list or a struct
//   (a `Value` shares their payload behind an atomic count).
// - `StateVec`: the state of one path, one slot per state name, with room for
//   four slots before it allocates. It knows whether every slot is plain
//   (Null, Bool or a number, `Value::is_plain`): while they all are, the
//   slots own nothing, and copying, moving and dropping a state moves their
//   bytes and touches no reference count. A state with a string, list or
//   struct slot copies slot by slot (strings, lists and structs shared).
// - `name_state`: pairs state names with slot values, as a struct's fields.
//
// Thread safety: immutable values once built; any number of threads may copy
// and read the same slot or state at once. References to slots are
// invalidated by any change of the state.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <new>
#include <span>
#include <string>
#include <utility>

#include "korvane/dsl/value.hpp"

namespace korvane::dsl {

class StateValue {
 public:
  enum class Kind : uint8_t { Inline = 0, Shared = 1 };

  // An inline Null.
  StateValue() noexcept = default;
  // A List or Struct becomes Shared (the value's payload is shared, not
  // copied); every other value is held Inline.
  explicit StateValue(Value value) noexcept : value_(std::move(value)) {}

  Kind kind() const noexcept { return value_.is_list() || value_.is_struct() ? Kind::Shared : Kind::Inline; }
  bool is_inline() const noexcept { return kind() == Kind::Inline; }
  bool is_shared() const noexcept { return kind() == Kind::Shared; }
  // Null, Bool or a number: the slot owns nothing.
  bool is_plain() const noexcept { return value_.is_plain(); }

  // The slot's value, read in place; valid while the slot lives.
  const Value& value() const noexcept { return value_; }
  // An owned copy of the slot's value.
  Value to_value() const noexcept { return value_; }

 private:
  friend class StateVec;
  // A copy of a plain slot, made without looking at its kind.
  static StateValue plain_copy(const StateValue& other) noexcept {
    return StateValue(Value::plain_copy(other.value_));
  }

  Value value_;
};

class StateVec {
 public:
  // Room for the states of most kernels (a few fields) in a breadth-first
  // search's arena entries, which hold one state each: a larger inline block
  // makes every entry larger, and the search slower, whatever its state.
  static constexpr size_t kInlineSlots = 4;

  StateVec() noexcept = default;
  StateVec(std::initializer_list<StateValue> slots);
  StateVec(const StateVec& other);
  StateVec(StateVec&& other) noexcept;
  StateVec& operator=(const StateVec& other);
  StateVec& operator=(StateVec&& other) noexcept;
  // Plain slots own nothing: a state of plain slots in place is dropped
  // without touching them.
  ~StateVec() {
    if (heap_ || !plain_) release();
  }

  size_t size() const noexcept { return size_; }
  bool empty() const noexcept { return size_ == 0; }
  // Whether every slot is plain (Null, Bool or a number); true when empty.
  bool all_plain() const noexcept { return plain_; }

  // Slots in slot order; valid until the state changes.
  const StateValue* data() const noexcept { return heap_ ? heap_slots() : inline_slots(); }
  const StateValue* begin() const noexcept { return data(); }
  const StateValue* end() const noexcept { return data() + size_; }
  const StateValue& operator[](size_t slot) const noexcept { return data()[slot]; }

  void reserve(size_t capacity) {
    if (capacity > this->capacity()) grow(capacity);
  }
  void push_back(StateValue slot);
  // A slot made from `args` (nothing: Null; a Value) appended.
  template <class... Args>
  void emplace_back(Args&&... args) {
    push_back(StateValue(std::forward<Args>(args)...));
  }
  // Replaces slot `slot` (which must exist).
  void set(size_t slot, StateValue value) noexcept;
  // `set`, made quicker for a plain value in a state of plain slots.
  void set_plain(size_t slot, Value value) noexcept {
    if (plain_ && value.is_plain()) {
      // The old slot owns nothing: it is overwritten in place.
      new (mutable_data() + slot) StateValue(std::move(value));
    } else {
      set(slot, StateValue(std::move(value)));
    }
  }
  void clear() noexcept;
  // `*this = other` for a state `other` of plain slots only (unchecked),
  // made quicker when both states hold their slots in place and this
  // state's are plain: the block of bytes is overwritten.
  void assign_plain(const StateVec& other) {
    if (plain_ && !heap_ && !other.heap_) [[likely]] {
      copy_inline_block(other);
      size_ = other.size_;
    } else {
      *this = other;
    }
  }

 private:
  StateValue* inline_slots() noexcept { return reinterpret_cast<StateValue*>(storage_.slots); }
  const StateValue* inline_slots() const noexcept { return reinterpret_cast<const StateValue*>(storage_.slots); }
  StateValue* heap_slots() const noexcept { return storage_.heap.slots; }
  StateValue* mutable_data() noexcept { return heap_ ? heap_slots() : inline_slots(); }
  size_t capacity() const noexcept { return heap_ ? storage_.heap.capacity : kInlineSlots; }

  // Drops the slots and frees the heap block; the state is empty after.
  void release() noexcept;
  // Makes `count` slots at `to`, plain copies of those at `from`.
  static void copy_plain(StateValue* to, const StateValue* from, uint32_t count) noexcept {
    for (uint32_t slot = 0; slot < count; ++slot) new (to + slot) StateValue(StateValue::plain_copy(from[slot]));
  }
  // Makes this state's inline slots byte copies of `other`'s: the whole
  // block at once, slots in use or not, which is quicker than copying as
  // many slots as are used. Both states must keep their slots inline, and
  // `other`'s slots (and this state's, which are overwritten) must be plain.
  // `other` may be this state.
  void copy_inline_block(const StateVec& other) noexcept {
    if (this != &other) std::memcpy(storage_.slots, other.storage_.slots, sizeof(storage_.slots));
  }
  // Copies `other`'s slots into this state, which must be empty with room
  // for them.
  void copy_slots(const StateVec& other) noexcept;
  // Takes `other`'s slots; `other` is empty after.
  void take_slots(StateVec& other) noexcept;
  // `copy_slots` and `take_slots` of a state with slots that are not plain
  // or on the heap (sizes and flags are left to the callers).
  void copy_shared_slots(const StateVec& other) noexcept;
  void take_shared_slots(StateVec& other) noexcept;
  void recompute_plain() noexcept;
  // Moves the slots to a heap block of `capacity` slots.
  void grow(size_t capacity);

  uint32_t size_ = 0;
  bool plain_ = true;  // every slot is plain
  bool heap_ = false;  // the slots live in storage_.heap
  union Storage {
    alignas(StateValue) unsigned char slots[kInlineSlots * sizeof(StateValue)];
    struct {
      StateValue* slots;
      size_t capacity;
    } heap;
  } storage_;
};

inline StateVec::StateVec(const StateVec& other) {
  reserve(other.size_);
  copy_slots(other);
}

inline StateVec::StateVec(StateVec&& other) noexcept { take_slots(other); }

inline StateVec& StateVec::operator=(const StateVec& other) {
  if (this != &other) {
    clear();
    reserve(other.size_);
    copy_slots(other);
  }
  return *this;
}

inline StateVec& StateVec::operator=(StateVec&& other) noexcept {
  if (this != &other) {
    if (heap_ || !plain_) release();
    take_slots(other);
  }
  return *this;
}

// The plain slots are copied here, in line; the others by the out-of-line
// `copy_shared_slots` and `take_shared_slots`.

inline void StateVec::copy_slots(const StateVec& other) noexcept {
  if (other.plain_) [[likely]] {
    copy_plain(mutable_data(), other.data(), other.size_);
  } else {
    copy_shared_slots(other);
  }
  size_ = other.size_;
  plain_ = other.plain_;
}

inline void StateVec::take_slots(StateVec& other) noexcept {
  // This state owns nothing here and keeps no slots on the heap: it is new,
  // or its slots were plain and inline, or they have been released.
  if (other.plain_ && !other.heap_) [[likely]] {
    copy_inline_block(other);
  } else {
    take_shared_slots(other);
  }
  size_ = other.size_;
  plain_ = other.plain_;
  other.size_ = 0;
  other.plain_ = true;
  other.heap_ = false;
}

inline void StateVec::clear() noexcept {
  if (!plain_) {
    StateValue* slots = mutable_data();
    for (uint32_t slot = 0; slot < size_; ++slot) slots[slot].~StateValue();
  }
  size_ = 0;
  plain_ = true;
}

inline void StateVec::set(size_t slot, StateValue value) noexcept {
  const bool plain = value.is_plain();
  mutable_data()[slot] = std::move(value);
  if (!plain) {
    plain_ = false;
  } else if (!plain_) {
    recompute_plain();
  }
}

// Pairs each name, copied, with the value of the slot at the same position,
// in slot order; as many pairs as the shorter of the two sequences.
StructFields name_state(std::span<const std::string> names, std::span<const StateValue> state);

}  // namespace korvane::dsl
