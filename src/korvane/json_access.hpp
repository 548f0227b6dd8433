// Reading members and integers out of a JSON value tree of the JSON reader
// (json_read.hpp), whose numbers come in three kinds: non-negative integers,
// negative integers and floats.
//
// Pure functions; safe from any thread. Returned pointers point into the
// value they were taken from and live as long as it.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

namespace korvane::json {

// The member `key` of `value`; nullptr when `value` is not an object or has
// no such member. Lookup is exact and case-sensitive.
inline const nlohmann::json* member(const nlohmann::json& value, std::string_view key) {
  if (!value.is_object()) return nullptr;
  const auto& object = value.get_ref<const nlohmann::json::object_t&>();
  const auto found = object.find(key);
  return found == object.end() ? nullptr : &found->second;
}

// A number of the non-negative integer kind as an unsigned 64-bit value.
// Negative integers and floats (integral ones included) are not.
inline std::optional<uint64_t> non_negative_integer(const nlohmann::json& value) {
  if (value.is_number_unsigned()) return value.get<uint64_t>();
  // A tree built in code may hold a non-negative integer as a signed one.
  if (value.is_number_integer() && value.get<int64_t>() >= 0) return static_cast<uint64_t>(value.get<int64_t>());
  return std::nullopt;
}

}  // namespace korvane::json
