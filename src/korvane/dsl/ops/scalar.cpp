// Scalar operations: the binary-operator name table and `eval`, which applies
// one operation to argument values the evaluator has already computed.
//
// Integer arithmetic runs on 128-bit integers: every I64 and U64 fits, sums
// and differences of two of them cannot overflow, and products are taken in
// unsigned 128-bit arithmetic (the low 128 bits, with no signed overflow) and
// read back as signed. A non-negative result becomes U64 of its low 64 bits, a
// negative one I64 of its low 64 bits.
#include "korvane/dsl/ops/scalar.hpp"

#include <charconv>
#include <string>

#include "korvane/text.hpp"

namespace korvane::dsl::ops::scalar {

namespace {

using Kind = Value::Kind;
using UInt128 = unsigned __int128;

struct OpName {
  std::string_view name;
  ScalarOp op;
};

constexpr OpName kBinaryOps[] = {
    {"And", ScalarOp::And},         {"Or", ScalarOp::Or},           {"Eq", ScalarOp::Eq},
    {"NotEq", ScalarOp::NotEq},     {"Lt", ScalarOp::Lt},           {"LtEq", ScalarOp::LtEq},
    {"Gt", ScalarOp::Gt},           {"GtEq", ScalarOp::GtEq},       {"Plus", ScalarOp::Plus},
    {"Minus", ScalarOp::Minus},     {"Multiply", ScalarOp::Multiply}, {"Divide", ScalarOp::Divide},
    {"Modulus", ScalarOp::Modulus}, {"BitAnd", ScalarOp::BitAnd},   {"BitOr", ScalarOp::BitOr},
    {"BitXor", ScalarOp::BitXor},
};

// Argument `index`, or the error "missing scalar op argument {index}".
Result<const Value*> arg(std::span<const Value> args, size_t index) {
  if (index < args.size()) return &args[index];
  return Error("missing scalar op argument " + std::to_string(index));
}

// An I64, U64 or F64 as a double, integers rounded to the nearest double.
Result<double> number(const Value& value) {
  if (!value.is_number()) return Error("expected number");
  return value.number_value();
}

// A U64, or an I64 that is zero or positive, as its 64 bits.
bool unsigned_bits(const Value& value, uint64_t& bits) {
  if (value.is_u64()) {
    bits = value.u64_value();
    return true;
  }
  if (value.is_i64() && value.i64_value() >= 0) {
    bits = static_cast<uint64_t>(value.i64_value());
    return true;
  }
  return false;
}


Error not_boolean(const Value& value) { return Error("expected boolean expression, got " + value.debug()); }

// Plus, Minus, Multiply: Null in, Null out; floats if either is F64; else
// 128-bit integers.
Result<Value> numeric_binary(ScalarOp op, std::span<const Value> args) {
  KV_ASSIGN_OR_RETURN(const Value* left, arg(args, 0));
  KV_ASSIGN_OR_RETURN(const Value* right, arg(args, 1));
  if (left->is_null() || right->is_null()) return Value::null();
  if (left->is_f64() || right->is_f64()) {
    KV_ASSIGN_OR_RETURN(const double left_number, number(*left));
    KV_ASSIGN_OR_RETURN(const double right_number, number(*right));
    switch (op) {
      case ScalarOp::Plus: return Value::f64(left_number + right_number);
      case ScalarOp::Minus: return Value::f64(left_number - right_number);
      default: return Value::f64(left_number * right_number);
    }
  }
  KV_ASSIGN_OR_RETURN(const Int128 left_integer, integer(*left));
  KV_ASSIGN_OR_RETURN(const Int128 right_integer, integer(*right));
  switch (op) {
    case ScalarOp::Plus: return integer_result(left_integer + right_integer);
    case ScalarOp::Minus: return integer_result(left_integer - right_integer);
    default:
      // Two 64-bit operands can exceed the signed 128-bit range (U64 max
      // squared); the unsigned product has the same low 128 bits and no UB.
      return integer_result(static_cast<Int128>(static_cast<UInt128>(left_integer) *
                                                static_cast<UInt128>(right_integer)));
  }
}

Result<Value> divide(std::span<const Value> args) {
  KV_ASSIGN_OR_RETURN(const Value* left, arg(args, 0));
  KV_ASSIGN_OR_RETURN(const double dividend, number(*left));
  KV_ASSIGN_OR_RETURN(const Value* right, arg(args, 1));
  KV_ASSIGN_OR_RETURN(const double divisor, number(*right));
  return Value::f64(dividend / divisor);
}

Result<Value> modulus(std::span<const Value> args) {
  KV_ASSIGN_OR_RETURN(const Value* left, arg(args, 0));
  if (!left->is_i64() && !left->is_u64()) return Error("expected integer");
  KV_ASSIGN_OR_RETURN(const Int128 dividend, integer(*left));
  KV_ASSIGN_OR_RETURN(const Value* right, arg(args, 1));
  KV_ASSIGN_OR_RETURN(const Int128 divisor, integer(*right));
  if (divisor == 0) return Error("modulus by zero");
  // Both operands lie in [-2^63, 2^64), so the 128-bit remainder cannot trap
  // (the most negative I64 modulo -1 is 0). It takes the dividend's sign.
  const Int128 remainder = dividend % divisor;
  return Value::i64(static_cast<int64_t>(static_cast<uint64_t>(static_cast<UInt128>(remainder))));
}

Result<Value> bitwise(ScalarOp op, std::span<const Value> args) {
  KV_ASSIGN_OR_RETURN(const Value* left, arg(args, 0));
  KV_ASSIGN_OR_RETURN(const Value* right, arg(args, 1));
  if (left->is_null() || right->is_null()) return Value::null();
  uint64_t left_bits = 0;
  uint64_t right_bits = 0;
  if (!unsigned_bits(*left, left_bits) || !unsigned_bits(*right, right_bits)) {
    return Error("expected unsigned integer");
  }
  switch (op) {
    case ScalarOp::BitAnd: return Value::u64(left_bits & right_bits);
    case ScalarOp::BitOr: return Value::u64(left_bits | right_bits);
    default: return Value::u64(left_bits ^ right_bits);
  }
}

// Lt, LtEq, Gt, GtEq: Null in, Null out; else `Value::compare`.
Result<Value> compare(ScalarOp op, std::span<const Value> args) {
  KV_ASSIGN_OR_RETURN(const Value* left, arg(args, 0));
  KV_ASSIGN_OR_RETURN(const Value* right, arg(args, 1));
  if (left->is_null() || right->is_null()) return Value::null();
  KV_ASSIGN_OR_RETURN(const std::weak_ordering order, Value::compare(*left, *right));
  switch (op) {
    case ScalarOp::Lt: return Value::boolean(order < 0);
    case ScalarOp::LtEq: return Value::boolean(order <= 0);
    case ScalarOp::Gt: return Value::boolean(order > 0);
    default: return Value::boolean(order >= 0);
  }
}

Result<Value> equality(ScalarOp op, std::span<const Value> args) {
  KV_ASSIGN_OR_RETURN(const Value* left, arg(args, 0));
  KV_ASSIGN_OR_RETURN(const Value* right, arg(args, 1));
  const bool equal = Value::eq_value(*left, *right);
  return Value::boolean(op == ScalarOp::Eq ? equal : !equal);
}

// And and Or on evaluated values: the first argument decides when it can
// (Null counts as false); otherwise the result is the truth of the second.
Result<Value> logic(ScalarOp op, std::span<const Value> args) {
  KV_ASSIGN_OR_RETURN(const Value* left, arg(args, 0));
  if (!left->is_null() && !left->is_bool()) return not_boolean(*left);
  const bool left_true = left->is_bool() && left->bool_value();
  const bool deciding = op == ScalarOp::And ? !left_true : left_true;
  if (deciding) return Value::boolean(left_true);
  KV_ASSIGN_OR_RETURN(const Value* right, arg(args, 1));
  KV_ASSIGN_OR_RETURN(const bool right_true, right->truthy());
  return Value::boolean(right_true);
}

Result<Value> mask_if_any(std::span<const Value> args) {
  KV_ASSIGN_OR_RETURN(const Value* value, arg(args, 0));
  uint64_t value_bits = 0;
  if (!unsigned_bits(*value, value_bits)) return Error("mask_if_any value must be an unsigned integer");
  KV_ASSIGN_OR_RETURN(const Value* mask, arg(args, 1));
  uint64_t mask_bits = 0;
  if (!unsigned_bits(*mask, mask_bits)) return Error("mask_if_any mask must be an unsigned integer");
  if ((value_bits & mask_bits) == 0) return Value::u64(0);
  KV_ASSIGN_OR_RETURN(const Value* then_value, arg(args, 2));
  return *then_value;
}

template <class Integer>
Value decimal_text(Integer number) {
  char buffer[24];
  const auto written = std::to_chars(buffer, buffer + sizeof buffer, number);
  return Value::str(std::string_view(buffer, static_cast<size_t>(written.ptr - buffer)));
}

Result<Value> cast(CastType target, std::span<const Value> args) {
  KV_ASSIGN_OR_RETURN(const Value* source, arg(args, 0));
  if (source->is_null()) return Value::null();
  switch (target) {
    case CastType::Bool: {
      KV_ASSIGN_OR_RETURN(const bool truth, source->truthy());
      return Value::boolean(truth);
    }
    case CastType::I64:
      if (source->is_i64()) return *source;
      // The same 64 bits read as signed.
      if (source->is_u64()) return Value::i64(static_cast<int64_t>(source->u64_value()));
      return Error("expected integer");
    case CastType::U64: {
      uint64_t bits = 0;
      if (!unsigned_bits(*source, bits)) return Error("expected unsigned integer");
      return Value::u64(bits);
    }
    case CastType::F64: {
      KV_ASSIGN_OR_RETURN(const double converted, number(*source));
      return Value::f64(converted);
    }
    case CastType::Str:
      switch (source->kind()) {
        case Kind::Bool: return Value::str(source->bool_value() ? "true" : "false");
        case Kind::I64: return decimal_text(source->i64_value());
        case Kind::U64: return decimal_text(source->u64_value());
        case Kind::F64: return Value::str(text::float_plain(source->f64_value()));
        case Kind::Str: return *source;  // texts are immutable: sharing is a copy
        default: return Value::str(source->json_text());
      }
  }
  programming_error("invalid cast target");
}

}  // namespace

Result<Int128> integer(const Value& value) {
  switch (value.kind()) {
    case Kind::I64: return static_cast<Int128>(value.i64_value());
    case Kind::U64: return static_cast<Int128>(value.u64_value());
    default: return Error("expected integer");
  }
}

Value integer_result(Int128 result) {
  const auto low_bits = static_cast<uint64_t>(static_cast<UInt128>(result));
  return result >= 0 ? Value::u64(low_bits) : Value::i64(static_cast<int64_t>(low_bits));
}

std::string_view op_name(ScalarOp op) {
  switch (op) {
    case ScalarOp::CastBool: return "CastBool";
    case ScalarOp::CastI64: return "CastI64";
    case ScalarOp::CastU64: return "CastU64";
    case ScalarOp::CastF64: return "CastF64";
    case ScalarOp::CastStr: return "CastStr";
    case ScalarOp::And: return "And";
    case ScalarOp::Or: return "Or";
    case ScalarOp::Eq: return "Eq";
    case ScalarOp::NotEq: return "NotEq";
    case ScalarOp::Lt: return "Lt";
    case ScalarOp::LtEq: return "LtEq";
    case ScalarOp::Gt: return "Gt";
    case ScalarOp::GtEq: return "GtEq";
    case ScalarOp::Plus: return "Plus";
    case ScalarOp::Minus: return "Minus";
    case ScalarOp::Multiply: return "Multiply";
    case ScalarOp::Divide: return "Divide";
    case ScalarOp::Modulus: return "Modulus";
    case ScalarOp::BitAnd: return "BitAnd";
    case ScalarOp::BitOr: return "BitOr";
    case ScalarOp::BitXor: return "BitXor";
    case ScalarOp::MaskIfAny: return "MaskIfAny";
    case ScalarOp::Not: return "Not";
    case ScalarOp::IsNull: return "IsNull";
    case ScalarOp::IsNotNull: return "IsNotNull";
  }
  programming_error("invalid scalar op");
}

Result<ScalarOp> parse_binary_op(std::string_view name) {
  for (const auto& entry : kBinaryOps) {
    if (entry.name == name) return entry.op;
  }
  return Error("unsupported binary op " + text::quoted(name));
}

Result<Value> eval(ScalarOp op, std::span<const Value> args) {
  switch (op) {
    case ScalarOp::CastBool:
    case ScalarOp::CastI64:
    case ScalarOp::CastU64:
    case ScalarOp::CastF64:
    case ScalarOp::CastStr:
      return cast(static_cast<CastType>(op), args);
    case ScalarOp::And:
    case ScalarOp::Or:
      return logic(op, args);
    case ScalarOp::Eq:
    case ScalarOp::NotEq:
      return equality(op, args);
    case ScalarOp::Lt:
    case ScalarOp::LtEq:
    case ScalarOp::Gt:
    case ScalarOp::GtEq:
      return compare(op, args);
    case ScalarOp::Plus:
    case ScalarOp::Minus:
    case ScalarOp::Multiply:
      return numeric_binary(op, args);
    case ScalarOp::Divide:
      return divide(args);
    case ScalarOp::Modulus:
      return modulus(args);
    case ScalarOp::BitAnd:
    case ScalarOp::BitOr:
    case ScalarOp::BitXor:
      return bitwise(op, args);
    case ScalarOp::MaskIfAny:
      return mask_if_any(args);
    case ScalarOp::Not: {
      KV_ASSIGN_OR_RETURN(const Value* operand, arg(args, 0));
      if (operand->is_null()) return Value::boolean(true);
      if (operand->is_bool()) return Value::boolean(!operand->bool_value());
      return not_boolean(*operand);
    }
    case ScalarOp::IsNull:
    case ScalarOp::IsNotNull: {
      KV_ASSIGN_OR_RETURN(const Value* operand, arg(args, 0));
      return Value::boolean(operand->is_null() == (op == ScalarOp::IsNull));
    }
  }
  programming_error("invalid scalar op");
}

}  // namespace korvane::dsl::ops::scalar
