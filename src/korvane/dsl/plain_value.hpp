// `PlainValue`: a plain value of the expression language (Null, Bool, I64,
// U64 or F64) as a trivially copyable 16-byte record, or the mark that a
// computation was left undecided.
//
// Compiled kernels hold their intermediate values in this form: it lives in
// registers, is copied as bytes and owns nothing. Its payload bytes are those
// of `Value::plain_bits`: 0 for Null, 0 or 1 for Bool, the integer's bits,
// the double's bits.
//
// Thread safety: a plain value type.
#pragma once

#include <bit>
#include <cstdint>
#include <type_traits>

#include "korvane/dsl/value.hpp"

namespace korvane::dsl::compiled {

// The kinds of plain values, numbered as `Value::Kind` numbers them, and
// `Undecided`: the typed code could not decide the value (an error, a value
// that is not plain, or an operation it does not handle), so the general
// evaluator must.
enum class PlainKind : uint8_t { Null = 0, Bool = 1, I64 = 2, U64 = 3, F64 = 4, Undecided = 5 };

// No default member values: arrays of plain values cost nothing to set up.
struct PlainValue {
  PlainKind kind;
  uint64_t bits;

  static constexpr PlainValue null() { return {PlainKind::Null, 0}; }
  static constexpr PlainValue undecided() { return {PlainKind::Undecided, 0}; }
  static constexpr PlainValue boolean(bool value) { return {PlainKind::Bool, value ? 1u : 0u}; }
  static constexpr PlainValue i64(int64_t value) { return {PlainKind::I64, static_cast<uint64_t>(value)}; }
  static constexpr PlainValue u64(uint64_t value) { return {PlainKind::U64, value}; }
  static PlainValue f64(double value) { return {PlainKind::F64, std::bit_cast<uint64_t>(value)}; }

  // The plain form of `value`, or undecided when it is a Str, List or Struct.
  static PlainValue of(const Value& value) noexcept {
    if (!value.is_plain()) return undecided();
    return {static_cast<PlainKind>(value.kind()), value.plain_bits()};
  }

  bool decided() const noexcept { return kind != PlainKind::Undecided; }
  bool is_null() const noexcept { return kind == PlainKind::Null; }
  bool is_bool() const noexcept { return kind == PlainKind::Bool; }
  bool is_integer() const noexcept { return kind == PlainKind::I64 || kind == PlainKind::U64; }
  bool is_number() const noexcept { return kind >= PlainKind::I64 && kind <= PlainKind::F64; }

  // Accessors; the kind must match (unchecked).
  bool bool_value() const noexcept { return bits != 0; }
  int64_t i64_value() const noexcept { return static_cast<int64_t>(bits); }
  uint64_t u64_value() const noexcept { return bits; }
  double f64_value() const noexcept { return std::bit_cast<double>(bits); }
  // A number as a double, integers rounded to the nearest (as
  // `Value::number_value`).
  double number_value() const noexcept {
    switch (kind) {
      case PlainKind::I64: return static_cast<double>(i64_value());
      case PlainKind::U64: return static_cast<double>(u64_value());
      default: return f64_value();
    }
  }

  // The value itself; the kind must be decided (unchecked).
  Value to_value() const noexcept { return Value::from_plain(static_cast<Value::Kind>(kind), bits); }
};

static_assert(std::is_trivial_v<PlainValue> && sizeof(PlainValue) == 16);

}  // namespace korvane::dsl::compiled
