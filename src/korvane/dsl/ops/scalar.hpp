// Scalar operations of the expression language: casts, boolean logic,
// comparisons, arithmetic, bitwise operations, MaskIfAny, negation and null
// tests, the binary-operator name table of the Polars JSON, and the
// application of one operation to evaluated argument values.
//
// Pure functions; safe from any thread.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "korvane/dsl/value.hpp"
#include "korvane/error.hpp"

namespace korvane::dsl::ops::scalar {

// Targets of a cast, in the order of the cast operations 0 to 4.
enum class CastType : uint8_t { Bool = 0, I64 = 1, U64 = 2, F64 = 3, Str = 4 };

enum class ScalarOp : uint8_t {
  CastBool = 0,
  CastI64 = 1,
  CastU64 = 2,
  CastF64 = 3,
  CastStr = 4,
  And = 5,
  Or = 6,
  Eq = 7,
  NotEq = 8,
  Lt = 9,
  LtEq = 10,
  Gt = 11,
  GtEq = 12,
  Plus = 13,
  Minus = 14,
  Multiply = 15,
  Divide = 16,
  Modulus = 17,
  BitAnd = 18,
  BitOr = 19,
  BitXor = 20,
  MaskIfAny = 21,
  Not = 22,
  IsNull = 23,
  IsNotNull = 24,
};

constexpr ScalarOp cast_op(CastType target) { return static_cast<ScalarOp>(target); }

constexpr bool is_comparison(ScalarOp op) { return op >= ScalarOp::Eq && op <= ScalarOp::GtEq; }

// The name of `op` as written in messages and tests ("Plus", "CastF64", ...).
std::string_view op_name(ScalarOp op);

// "And", "Or", "Eq", ... "BitXor" (exact, case-sensitive); anything else
// fails with "unsupported binary op {:?}".
Result<ScalarOp> parse_binary_op(std::string_view name);

using Int128 = __int128;

// An I64 or U64 as an exact 128-bit integer; anything else fails with
// "expected integer".
Result<Int128> integer(const Value& value);

// The result of integer arithmetic: U64 of the low 64 bits when `result` is
// not negative, I64 of the low 64 bits when it is.
Value integer_result(Int128 result);

// Applies `op` to evaluated arguments (arguments beyond those it uses are
// ignored).
Result<Value> eval(ScalarOp op, std::span<const Value> args);

}  // namespace korvane::dsl::ops::scalar

namespace korvane::dsl::ops {
using scalar::CastType;
using scalar::ScalarOp;
}  // namespace korvane::dsl::ops
