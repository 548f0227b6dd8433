// The comparison fast path of `ColumnReader`: a payload cell compared with a
// literal straight from the column's buffers.
//
// It reproduces the generic comparison exactly (equality of values for Eq and
// NotEq, the ordering of values for Lt, LtEq, Gt and GtEq, Null operands
// giving Null orderings), but reads the cell in place: numbers are converted
// to doubles as the generic path converts them, strings are compared as byte
// views, and nothing is allocated unless the outcome is an error.
#include <cmath>
#include <compare>
#include <string_view>

#include <arrow/type.h>

#include "korvane/dsl/arrow_value.hpp"
#include "korvane/dsl/arrow_value_detail.hpp"

namespace korvane::dsl::arrow_value {

namespace {

using ops::ScalarOp;
using Kind = ColumnReader::Kind;

Error cannot_compare() { return Error("cannot compare values"); }

// The outcome of an ordering op from the ordering of its left operand against
// its right one.
Value ordering_outcome(ScalarOp op, std::partial_ordering order) {
  switch (op) {
    case ScalarOp::Lt: return Value::boolean(order < 0);
    case ScalarOp::LtEq: return Value::boolean(order <= 0);
    case ScalarOp::Gt: return Value::boolean(order > 0);
    default: return Value::boolean(order >= 0);  // GtEq
  }
}

// Operands of kinds that never compare: unequal, and not ordered.
Result<Value> incomparable(ScalarOp op) {
  if (op == ScalarOp::Eq) return Value::boolean(false);
  if (op == ScalarOp::NotEq) return Value::boolean(true);
  return cannot_compare();
}

// `cell <op> literal`, or `literal <op> cell` when `literal_first`, for two
// values that are ordered by `<=>` (booleans, doubles, byte strings).
template <class T>
Result<Value> decide(ScalarOp op, const T& cell, const T& literal, bool literal_first) {
  if (op == ScalarOp::Eq) return Value::boolean(cell == literal);
  if (op == ScalarOp::NotEq) return Value::boolean(!(cell == literal));
  const std::partial_ordering order = literal_first ? std::partial_ordering(literal <=> cell)
                                                    : std::partial_ordering(cell <=> literal);
  // Only a NaN makes doubles unordered.
  if (order == std::partial_ordering::unordered) return cannot_compare();
  return ordering_outcome(op, order);
}

template <class T>
double load_as_double(const void* values, uint64_t row) noexcept {
  return static_cast<double>(static_cast<const T*>(values)[row]);
}

}  // namespace

std::optional<Result<Value>> ColumnReader::eval_scalar_literal(uint64_t row, ScalarOp op, const Value& literal,
                                                               bool literal_first) const {
  if (!ops::scalar::is_comparison(op)) {
    programming_error("internal error: entered unreachable code: fast scalar literal only handles comparison ops");
  }
  if (kind_ >= Kind::List) return std::nullopt;
  detail::check_row(row, length_);

  const bool equality = op == ScalarOp::Eq || op == ScalarOp::NotEq;
  const bool cell_null = is_null(row);
  if (cell_null || literal.is_null()) {
    // Null equals Null only; any ordering with a Null operand is Null.
    if (!equality) return Value::null();
    const bool equal = cell_null && literal.is_null();
    return Value::boolean(op == ScalarOp::Eq ? equal : !equal);
  }

  switch (kind_) {
    case Kind::Boolean: {
      if (!literal.is_bool()) return incomparable(op);
      const bool cell =
          detail::bit_is_set(static_cast<const uint8_t*>(values_), bit_offset_ + static_cast<int64_t>(row));
      return decide(op, cell, literal.bool_value(), literal_first);
    }
    case Kind::Utf8:
    case Kind::LargeUtf8:
    case Kind::Utf8View: {
      if (!literal.is_str()) return incomparable(op);
      // std::string_view orders by unsigned byte value, a proper prefix first.
      return decide(op, string_at(row), literal.str_value(), literal_first);
    }
    default:
      break;
  }

  if (!literal.is_number()) return incomparable(op);
  double cell = 0.0;
  switch (kind_) {
    case Kind::Int8: cell = load_as_double<int8_t>(values_, row); break;
    case Kind::Int16: cell = load_as_double<int16_t>(values_, row); break;
    case Kind::Int32: cell = load_as_double<int32_t>(values_, row); break;
    case Kind::Int64: cell = load_as_double<int64_t>(values_, row); break;
    case Kind::UInt8: cell = load_as_double<uint8_t>(values_, row); break;
    case Kind::UInt16: cell = load_as_double<uint16_t>(values_, row); break;
    case Kind::UInt32: cell = load_as_double<uint32_t>(values_, row); break;
    case Kind::UInt64: cell = load_as_double<uint64_t>(values_, row); break;
    case Kind::Float32: cell = load_as_double<float>(values_, row); break;
    case Kind::Float64: cell = load_as_double<double>(values_, row); break;
    default: programming_error("internal error: entered unreachable code: non-scalar column reader kind");
  }
  return decide(op, cell, literal.number_value(), literal_first);
}

}  // namespace korvane::dsl::arrow_value
