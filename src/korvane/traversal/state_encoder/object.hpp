// `Object`: the collector a native kernel state describes itself into, and
// `to_value`, the `Value` each kind of field becomes.
//
// A state type describes itself with a member
//   Status describe(state_encoder::Object& out) const;
// that hands over its fields (`field`), or the entries of a map-shaped state
// (`key`, then `value`), and, for one alternative of a variant type with
// named fields, the alternative's name (`variant`). `finish` turns the
// collected fields into a `Value::Struct` ordered by the byte-wise order of
// the names, whatever order they were described in; with a variant name the
// result is a struct with that one name mapped to the fields' struct.
//
// Field kinds (`to_value`): bool -> Bool; unsigned integers -> U64; signed
// integers -> I64; floating point -> F64; strings -> Str; std::optional ->
// Null or its value; std::vector -> List; a `Value` as it is; a type with a
// `describe` member -> the Struct its description finishes into.
//
// Thread safety: a collector is a local of one encoding; not shared.
#pragma once

#include <concepts>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "korvane/dsl/value.hpp"
#include "korvane/error.hpp"

namespace korvane::traversal::state_encoder {

class Object;

// A type whose values describe themselves into an `Object`.
template <class T>
concept Describable = requires(const T& value, Object& out) {
  { value.describe(out) } -> std::same_as<Status>;
};

class Object {
 public:
  Object() = default;
  Object(const Object&) = delete;
  Object& operator=(const Object&) = delete;
  Object(Object&&) noexcept = default;
  Object& operator=(Object&&) noexcept = default;

  // Inserts field `name` with `value` converted by its kind; a name already
  // present gets the new value. A conversion error is returned.
  template <class T>
  Status field(std::string_view name, const T& value);

  // Map-shaped states: `key` holds a key until `value` inserts the pair like
  // a field. A value without a waiting key is a programming error.
  void key(std::string name) { next_key_ = std::move(name); }
  template <class T>
  Status value(const T& item);

  // Marks the fields as those of the variant alternative `name`. The text
  // must outlive the collector (a string literal).
  void variant(std::string_view name) { variant_ = name; }

  // The collected fields as a `Value::Struct` (wrapped in the variant's
  // one-entry struct when a variant was named); a key still waiting is
  // dropped. Never fails.
  Result<dsl::Value> finish() &&;

 private:
  void insert(std::string name, dsl::Value value) { fields_.insert_or_assign(std::move(name), std::move(value)); }

  std::optional<std::string> next_key_;
  // std::string orders by unsigned bytes.
  std::map<std::string, dsl::Value, std::less<>> fields_;
  std::optional<std::string_view> variant_;
};

namespace detail {
template <class T>
inline constexpr bool is_optional = false;
template <class T>
inline constexpr bool is_optional<std::optional<T>> = true;
template <class T>
inline constexpr bool is_vector = false;
template <class T>
inline constexpr bool is_vector<std::vector<T>> = true;
}  // namespace detail

// The `Value` of one field, by the field's kind (see above).
template <class T>
Result<dsl::Value> to_value(const T& value) {
  using dsl::Value;
  if constexpr (std::same_as<T, Value>) {
    return value;
  } else if constexpr (std::same_as<T, bool>) {
    return Value::boolean(value);
  } else if constexpr (std::unsigned_integral<T>) {
    return Value::u64(value);
  } else if constexpr (std::signed_integral<T>) {
    return Value::i64(value);
  } else if constexpr (std::floating_point<T>) {
    return Value::f64(value);
  } else if constexpr (std::convertible_to<const T&, std::string_view>) {
    return Value::str(std::string_view(value));
  } else if constexpr (detail::is_optional<T>) {
    if (!value.has_value()) return Value::null();
    return to_value(*value);
  } else if constexpr (detail::is_vector<T>) {
    dsl::ValueList items;
    items.reserve(value.size());
    for (const auto& item : value) {
      KV_ASSIGN_OR_RETURN(Value converted, to_value(item));
      items.push_back(std::move(converted));
    }
    return Value::list(std::move(items));
  } else {
    static_assert(Describable<T>, "a state field must be a scalar, string, optional, vector, Value or describable");
    Object nested;
    KV_TRY(value.describe(nested));
    return std::move(nested).finish();
  }
}

template <class T>
Status Object::field(std::string_view name, const T& value) {
  KV_ASSIGN_OR_RETURN(dsl::Value converted, to_value(value));
  insert(std::string(name), std::move(converted));
  return ok_status();
}

template <class T>
Status Object::value(const T& item) {
  KV_CHECK(next_key_.has_value(), "map value without a key");
  KV_ASSIGN_OR_RETURN(dsl::Value converted, to_value(item));
  insert(std::move(*next_key_), std::move(converted));
  next_key_.reset();
  return ok_status();
}

}  // namespace korvane::traversal::state_encoder
