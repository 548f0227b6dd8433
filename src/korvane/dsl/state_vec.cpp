// Path states (see state_vec.hpp): growing a state, releasing it, and naming
// its slots.
#include "korvane/dsl/state_vec.hpp"

#include <algorithm>

namespace korvane::dsl {

StateVec::StateVec(std::initializer_list<StateValue> slots) {
  reserve(slots.size());
  for (const StateValue& slot : slots) push_back(slot);
}

// Requires capacity to be at least size_. The allocation comes first, so if operator new throws,
// the state is unchanged.
void StateVec::grow(size_t capacity) {
  auto* slots = static_cast<StateValue*>(::operator new(capacity * sizeof(StateValue)));
  StateValue* from = mutable_data();
  for (uint32_t slot = 0; slot < size_; ++slot) {
    new (slots + slot) StateValue(std::move(from[slot]));
    from[slot].~StateValue();
  }
  // The inline slots share a union with the heap pointer and capacity, so these writes must wait
  // until every slot has been moved out and the old block freed.
  if (heap_) ::operator delete(storage_.heap.slots);
  storage_.heap.slots = slots;
  storage_.heap.capacity = capacity;
  heap_ = true;
}

void StateVec::push_back(StateValue slot) {
  // Capacity goes 4, 8, 16 and so on.
  if (size_ == capacity()) reserve(std::max<size_t>(2 * capacity(), kInlineSlots));
  // Read before the move, which leaves the slot Null and therefore plain.
  const bool plain = slot.is_plain();
  new (mutable_data() + size_) StateValue(std::move(slot));
  ++size_;
  plain_ = plain_ && plain;
}

void StateVec::copy_shared_slots(const StateVec& other) noexcept {
  StateValue* to = mutable_data();
  const StateValue* from = other.data();
  for (uint32_t slot = 0; slot < other.size_; ++slot) new (to + slot) StateValue(from[slot]);
}

void StateVec::take_shared_slots(StateVec& other) noexcept {
  // The block changes hands by pointer; take_slots then clears the other state's heap_, so it is
  // freed once.
  if (other.heap_) {
    storage_.heap = other.storage_.heap;
    heap_ = true;
    return;
  }
  StateValue* to = inline_slots();
  StateValue* from = other.inline_slots();
  for (uint32_t slot = 0; slot < other.size_; ++slot) {
    new (to + slot) StateValue(std::move(from[slot]));
    from[slot].~StateValue();
  }
}

void StateVec::release() noexcept {
  // Must run while heap_ still tells mutable_data where the slots are.
  clear();
  if (heap_) ::operator delete(storage_.heap.slots);
  heap_ = false;
}

void StateVec::recompute_plain() noexcept {
  plain_ = std::all_of(begin(), end(), [](const StateValue& slot) { return slot.is_plain(); });
}

StructFields name_state(std::span<const std::string> names, std::span<const StateValue> state) {
  // Three names and two slots give two fields.
  const size_t count = std::min(names.size(), state.size());
  StructFields fields;
  fields.reserve(count);
  for (size_t slot = 0; slot < count; ++slot) {
    fields.emplace_back(names[slot], state[slot].to_value());
  }
  return fields;
}

}  // namespace korvane::dsl
