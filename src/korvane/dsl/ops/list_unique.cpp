// Uniqueness and set operations: Unique, NUnique and SetOperation.
//
// Lists of scalars go through `ScalarKey`, a hashable key that matches
// `Value::eq_value`: Null, a Bool, a number as the bits of its 64-bit float
// (so I64 1, U64 1 and F64 1.0 share a key, and -0.0 is folded into 0.0), or
// the bytes of a string. NaN, lists and structs have no key; one element
// without a key sends the whole operation to the general form, which
// compares with `Value::eq_value` and is quadratic. Results always follow
// list order: the hash sets only answer membership.
#include <bit>
#include <cstring>
#include <optional>
#include <string_view>

#include <absl/container/flat_hash_set.h>
#include <absl/hash/hash.h>

#include "korvane/dsl/ops/list_detail.hpp"

namespace korvane::dsl::ops::list::detail {

namespace {

struct ScalarKey {
  enum class Kind : uint8_t { Null, Bool, Number, Str };
  Kind kind = Kind::Null;
  uint64_t bits = 0;      // Bool: 0 or 1; Number: the f64 bits
  std::string_view text;  // Str: the element's text (the element outlives the key)

  friend bool operator==(const ScalarKey& left, const ScalarKey& right) {
    return left.kind == right.kind && left.bits == right.bits && left.text == right.text;
  }
  template <class H>
  friend H AbslHashValue(H state, const ScalarKey& key) {
    return H::combine(std::move(state), key.kind, key.bits, key.text);
  }
};

using KeySet = absl::flat_hash_set<ScalarKey>;

// The key of a scalar element; none for NaN, a List or a Struct.
std::optional<ScalarKey> scalar_key(const Value& value) {
  switch (value.kind()) {
    case Value::Kind::Null: return ScalarKey{};
    case Value::Kind::Bool: return ScalarKey{ScalarKey::Kind::Bool, value.bool_value() ? 1u : 0u, {}};
    case Value::Kind::I64:
    case Value::Kind::U64:
    case Value::Kind::F64: {
      double number = value.number_value();
      if (number != number) return std::nullopt;  // NaN equals nothing
      if (number == 0.0) number = 0.0;             // -0.0 equals 0.0
      return ScalarKey{ScalarKey::Kind::Number, std::bit_cast<uint64_t>(number), {}};
    }
    case Value::Kind::Str: return ScalarKey{ScalarKey::Kind::Str, 0, value.str_value()};
    default: return std::nullopt;
  }
}

// A first occurrence and its key.
struct Keyed {
  ScalarKey key;
  const Value* value;
};

// The keyed first occurrences of `items` in list order, or none when some
// element has no key. `seen` ends up holding their keys.
std::optional<std::vector<Keyed>> keyed_unique(Items items, KeySet& seen) {
  std::vector<Keyed> out;
  out.reserve(items.size());
  seen.reserve(items.size());
  for (const Value& item : items) {
    const std::optional<ScalarKey> key = scalar_key(item);
    if (!key.has_value()) return std::nullopt;
    if (seen.insert(*key).second) out.push_back(Keyed{*key, &item});
  }
  return out;
}

bool contains_equal(std::span<const Value* const> kept, const Value& item) {
  for (const Value* other : kept) {
    if (Value::eq_value(*other, item)) return true;
  }
  return false;
}

// The first occurrences under `Value::eq_value` (kept element first), in
// list order; quadratic. Every NaN is kept, since NaN equals nothing.
std::vector<const Value*> unique_slow(Items items) {
  std::vector<const Value*> kept;
  for (const Value& item : items) {
    if (!contains_equal(kept, item)) kept.push_back(&item);
  }
  return kept;
}

ValueList values_of(std::span<const Value* const> pointers) {
  ValueList out;
  out.reserve(pointers.size());
  for (const Value* pointer : pointers) out.push_back(*pointer);
  return out;
}

ValueList set_operation_scalar(SetOperationKind kind, const std::vector<Keyed>& left, const KeySet& left_keys,
                               const std::vector<Keyed>& right, const KeySet& right_keys) {
  ValueList out;
  switch (kind) {
    case SetOperationKind::Union:
      out.reserve(left.size() + right.size());
      for (const Keyed& entry : left) out.push_back(*entry.value);
      for (const Keyed& entry : right) {
        if (!left_keys.contains(entry.key)) out.push_back(*entry.value);
      }
      break;
    case SetOperationKind::Intersection:
      for (const Keyed& entry : left) {
        if (right_keys.contains(entry.key)) out.push_back(*entry.value);
      }
      break;
    case SetOperationKind::Difference:
      for (const Keyed& entry : left) {
        if (!right_keys.contains(entry.key)) out.push_back(*entry.value);
      }
      break;
    case SetOperationKind::SymmetricDifference:
      for (const Keyed& entry : left) {
        if (!right_keys.contains(entry.key)) out.push_back(*entry.value);
      }
      for (const Keyed& entry : right) {
        if (!left_keys.contains(entry.key)) out.push_back(*entry.value);
      }
      break;
  }
  return out;
}

ValueList set_operation_general(SetOperationKind kind, Items left, Items right) {
  const std::vector<const Value*> unique_left = unique_slow(left);
  const std::vector<const Value*> unique_right = unique_slow(right);
  std::vector<const Value*> out;
  switch (kind) {
    case SetOperationKind::Union:
      out = unique_left;
      for (const Value* item : unique_right) {
        if (!contains_equal(out, *item)) out.push_back(item);
      }
      break;
    case SetOperationKind::Intersection:
      for (const Value* item : unique_left) {
        if (contains_equal(unique_right, *item)) out.push_back(item);
      }
      break;
    case SetOperationKind::Difference:
      for (const Value* item : unique_left) {
        if (!contains_equal(unique_right, *item)) out.push_back(item);
      }
      break;
    case SetOperationKind::SymmetricDifference:
      for (const Value* item : unique_left) {
        if (!contains_equal(unique_right, *item)) out.push_back(item);
      }
      for (const Value* item : unique_right) {
        if (!contains_equal(unique_left, *item)) out.push_back(item);
      }
      break;
  }
  return values_of(out);
}

}  // namespace

ValueList unique(Items items) {
  KeySet seen;
  if (std::optional<std::vector<Keyed>> keyed = keyed_unique(items, seen)) {
    ValueList out;
    out.reserve(keyed->size());
    for (const Keyed& entry : *keyed) out.push_back(*entry.value);
    return out;
  }
  return values_of(unique_slow(items));
}

uint64_t n_unique(Items items) {
  KeySet seen;
  if (std::optional<std::vector<Keyed>> keyed = keyed_unique(items, seen)) return keyed->size();
  return unique_slow(items).size();
}

ValueList set_operation(SetOperationKind kind, Items left, Items right) {
  KeySet left_keys;
  KeySet right_keys;
  std::optional<std::vector<Keyed>> keyed_left = keyed_unique(left, left_keys);
  if (keyed_left.has_value()) {
    std::optional<std::vector<Keyed>> keyed_right = keyed_unique(right, right_keys);
    if (keyed_right.has_value()) {
      return set_operation_scalar(kind, *keyed_left, left_keys, *keyed_right, right_keys);
    }
  }
  return set_operation_general(kind, left, right);
}

}  // namespace korvane::dsl::ops::list::detail
