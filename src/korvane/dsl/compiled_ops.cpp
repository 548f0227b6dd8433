// The functions that evaluate the nodes of compiled programs (see
// compiled_program.hpp and compiled_ops.hpp).
//
// One function per operation and per way of reading its arguments (in place
// as a constant, a state slot or a payload cell, or through a node), made
// from templates. Each operation follows the general evaluator and the
// scalar operations step by step (the same checks in the same order) and
// answers Undecided wherever they would fail; Null, kind mixes and integer
// results follow the same rules: integers meet in 128-bit arithmetic and
// come back as U64 when not negative and I64 when negative, any mix of
// numbers compares through doubles.
#include "korvane/dsl/compiled_ops.hpp"

#include <compare>
#include <optional>

#include "korvane/dsl/eval.hpp"
#include "korvane/dsl/ops/scalar.hpp"
#include "korvane/dsl/ops/string.hpp"

namespace korvane::dsl::compiled {

namespace {

using ops::ScalarOp;
using Int128 = __int128;
using UInt128 = unsigned __int128;

constexpr PlainValue kUndecided = PlainValue::undecided();

// Reading cells and arguments.

bool bit_is_set(const uint8_t* bits, int64_t index) noexcept { return (bits[index >> 3] >> (index & 7)) & 1; }

template <class T>
T load(const void* values, uint64_t row) noexcept {
  return static_cast<const T*>(values)[row];
}

uint32_t row_of(RowOf row, const Frame& frame) noexcept { return frame.rows[static_cast<size_t>(row)]; }

// Inlined into every node function that reads a column in place.
[[gnu::always_inline]] inline PlainValue read_cell(const ColumnCells& column, const Frame& frame) noexcept {
  const uint64_t row = row_of(column.row, frame);
  // A row outside the column is the general reader's programming error.
  if (row >= column.length) return kUndecided;
  const int64_t bit = column.bit_offset + static_cast<int64_t>(row);
  if (column.validity != nullptr && !bit_is_set(column.validity, bit)) return PlainValue::null();
  switch (column.type) {
    case CellType::Bool: return PlainValue::boolean(bit_is_set(static_cast<const uint8_t*>(column.values), bit));
    case CellType::I8: return PlainValue::i64(load<int8_t>(column.values, row));
    case CellType::I16: return PlainValue::i64(load<int16_t>(column.values, row));
    case CellType::I32: return PlainValue::i64(load<int32_t>(column.values, row));
    case CellType::I64: return PlainValue::i64(load<int64_t>(column.values, row));
    case CellType::U8: return PlainValue::u64(load<uint8_t>(column.values, row));
    case CellType::U16: return PlainValue::u64(load<uint16_t>(column.values, row));
    case CellType::U32: return PlainValue::u64(load<uint32_t>(column.values, row));
    case CellType::U64: return PlainValue::u64(load<uint64_t>(column.values, row));
    case CellType::F32: return PlainValue::f64(static_cast<double>(load<float>(column.values, row)));
    case CellType::F64: return PlainValue::f64(load<double>(column.values, row));
  }
  return kUndecided;
}

// A memoised node's value: kept from before in this frame, or computed (and
// kept when decided).
[[gnu::always_inline]] inline PlainValue remembered(const Node& node, Frame& frame) {
  const uint32_t slot = node.memo - 1u;
  const uint32_t bit = uint32_t{1} << slot;
  if ((frame.memo->known & bit) != 0) return frame.memo->values[slot];
  const PlainValue value = node.compute(node, frame);
  if (value.decided()) {
    frame.memo->values[slot] = value;
    frame.memo->known |= bit;
  }
  return value;
}

template <ArgKind K>
[[gnu::always_inline]] inline PlainValue fetch(Arg arg, Frame& frame) noexcept {
  if constexpr (K == ArgKind::Const) {
    return *arg.constant;
  } else if constexpr (K == ArgKind::State) {
    // A slot outside the state is the general evaluator's programming error.
    if (arg.slot >= frame.state.size()) return kUndecided;
    return PlainValue::of(frame.state[arg.slot].value());
  } else if constexpr (K == ArgKind::Column) {
    return read_cell(*arg.column, frame);
  } else if constexpr (K == ArgKind::Memo) {
    return remembered(*arg.node, frame);
  } else {
    return arg.node->fn(*arg.node, frame);
  }
}

// A value used as a condition: Null is false; a value that is neither Null
// nor Bool fails in the general evaluator. Answers 0 (false), 1 (true) or
// -1 (undecided).
int condition(PlainValue value) noexcept {
  if (value.is_bool()) return value.bool_value() ? 1 : 0;
  if (value.is_null()) return 0;
  return -1;
}

// The operations on evaluated values.

[[gnu::always_inline]] inline PlainValue ordering_outcome(Op op, std::partial_ordering order) noexcept {
  switch (op) {
    case Op::Lt: return PlainValue::boolean(order < 0);
    case Op::LtEq: return PlainValue::boolean(order <= 0);
    case Op::Gt: return PlainValue::boolean(order > 0);
    default: return PlainValue::boolean(order >= 0);
  }
}

// Whether both are integers of magnitude at most 2^53: their doubles are
// exact, so comparing them as integers gives what comparing their doubles
// gives (both then also fit an int64_t).
[[gnu::always_inline]] inline bool exact_integers(PlainValue left, PlainValue right) noexcept {
  constexpr uint64_t kExact = uint64_t{1} << 53;
  auto exact = [](PlainValue value) {
    if (value.kind == PlainKind::U64) return value.bits <= kExact;
    return value.kind == PlainKind::I64 && value.bits + kExact <= 2 * kExact;
  };
  return exact(left) && exact(right);
}

// Equality of values: numbers of any kinds through doubles, Null equal to
// Null only, Bool to Bool of the same truth; other pairs unequal.
bool equal_values(PlainValue left, PlainValue right) noexcept {
  if (exact_integers(left, right)) return left.bits == right.bits;
  if (left.is_number() && right.is_number()) return left.number_value() == right.number_value();
  if (left.kind != right.kind) return false;
  return left.is_null() || left.bits == right.bits;
}

// Lt, LtEq, Gt, GtEq: Null with anything is Null; booleans order false
// first; numbers through doubles (NaN does not compare); other pairs do not
// compare.
[[gnu::always_inline]] inline PlainValue compare_values(Op op, PlainValue left, PlainValue right) noexcept {
  if (exact_integers(left, right)) {
    return ordering_outcome(op, left.i64_value() <=> right.i64_value());
  }
  if (left.is_null() || right.is_null()) return PlainValue::null();
  if (left.is_bool() && right.is_bool()) return ordering_outcome(op, left.bits <=> right.bits);
  if (!left.is_number() || !right.is_number()) return kUndecided;
  const std::partial_ordering order = left.number_value() <=> right.number_value();
  if (order == std::partial_ordering::unordered) return kUndecided;
  return ordering_outcome(op, order);
}

Int128 as_int128(PlainValue value) noexcept {
  return value.kind == PlainKind::I64 ? Int128{value.i64_value()} : Int128{value.u64_value()};
}

PlainValue integer_result(Int128 result) noexcept {
  const auto low_bits = static_cast<uint64_t>(static_cast<UInt128>(result));
  return result >= 0 ? PlainValue::u64(low_bits) : PlainValue::i64(static_cast<int64_t>(low_bits));
}

// Plus, Minus, Multiply: Null in, Null out; doubles when either is F64;
// otherwise 128-bit integers.
template <Op op>
[[gnu::always_inline]] inline PlainValue arithmetic(PlainValue left, PlainValue right) noexcept {
  if constexpr (op == Op::Plus) {
    // Two U64s: their 128-bit sum is never negative, so a U64 of its low
    // bits.
    if (left.kind == PlainKind::U64 && right.kind == PlainKind::U64) return PlainValue::u64(left.bits + right.bits);
  }
  if (left.is_null() || right.is_null()) return PlainValue::null();
  if (left.kind == PlainKind::F64 || right.kind == PlainKind::F64) {
    if (!left.is_number() || !right.is_number()) return kUndecided;
    const double x = left.number_value();
    const double y = right.number_value();
    if constexpr (op == Op::Plus) return PlainValue::f64(x + y);
    if constexpr (op == Op::Minus) return PlainValue::f64(x - y);
    return PlainValue::f64(x * y);
  }
  if (!left.is_integer() || !right.is_integer()) return kUndecided;
  const Int128 x = as_int128(left);
  const Int128 y = as_int128(right);
  if constexpr (op == Op::Plus) return integer_result(x + y);
  if constexpr (op == Op::Minus) return integer_result(x - y);
  return integer_result(static_cast<Int128>(static_cast<UInt128>(x) * static_cast<UInt128>(y)));
}

// A U64, or an I64 that is zero or positive, as its 64 bits.
bool unsigned_bits(PlainValue value, uint64_t& bits) noexcept {
  if (value.kind == PlainKind::U64 || (value.kind == PlainKind::I64 && value.i64_value() >= 0)) {
    bits = value.bits;
    return true;
  }
  return false;
}

template <Op op>
PlainValue bitwise(PlainValue left, PlainValue right) noexcept {
  if (left.is_null() || right.is_null()) return PlainValue::null();
  uint64_t x = 0;
  uint64_t y = 0;
  if (!unsigned_bits(left, x) || !unsigned_bits(right, y)) return kUndecided;
  if constexpr (op == Op::BitAnd) return PlainValue::u64(x & y);
  if constexpr (op == Op::BitOr) return PlainValue::u64(x | y);
  return PlainValue::u64(x ^ y);
}

PlainValue modulus(PlainValue left, PlainValue right) noexcept {
  if (!left.is_integer() || !right.is_integer()) return kUndecided;
  const Int128 divisor = as_int128(right);
  if (divisor == 0) return kUndecided;
  const Int128 remainder = as_int128(left) % divisor;
  return PlainValue::i64(static_cast<int64_t>(static_cast<uint64_t>(static_cast<UInt128>(remainder))));
}

template <Op op>
[[gnu::always_inline]] inline PlainValue apply_binary(PlainValue left, PlainValue right) noexcept {
  if constexpr (op == Op::Eq) return PlainValue::boolean(equal_values(left, right));
  if constexpr (op == Op::NotEq) return PlainValue::boolean(!equal_values(left, right));
  if constexpr (op == Op::Lt || op == Op::LtEq || op == Op::Gt || op == Op::GtEq) {
    return compare_values(op, left, right);
  }
  if constexpr (op == Op::Plus || op == Op::Minus || op == Op::Multiply) return arithmetic<op>(left, right);
  if constexpr (op == Op::Divide) {
    if (!left.is_number() || !right.is_number()) return kUndecided;
    return PlainValue::f64(left.number_value() / right.number_value());
  }
  if constexpr (op == Op::Modulus) return modulus(left, right);
  if constexpr (op == Op::BitAnd || op == Op::BitOr || op == Op::BitXor) return bitwise<op>(left, right);
  return kUndecided;
}

template <Op op>
PlainValue apply_unary(PlainValue value) noexcept {
  if constexpr (op == Op::Not) {
    if (value.is_null()) return PlainValue::boolean(true);
    return value.is_bool() ? PlainValue::boolean(!value.bool_value()) : kUndecided;
  }
  if constexpr (op == Op::IsNull) return PlainValue::boolean(value.is_null());
  if constexpr (op == Op::IsNotNull) return PlainValue::boolean(!value.is_null());
  if (value.is_null()) return value;  // every cast of Null is Null
  if constexpr (op == Op::CastBool) return value.is_bool() ? value : kUndecided;
  if constexpr (op == Op::CastI64) {
    if (value.kind == PlainKind::I64) return value;
    if (value.kind == PlainKind::U64) return PlainValue::i64(value.i64_value());  // the same 64 bits
    return kUndecided;
  }
  if constexpr (op == Op::CastU64) {
    uint64_t bits = 0;
    return unsigned_bits(value, bits) ? PlainValue::u64(bits) : kUndecided;
  }
  if constexpr (op == Op::CastF64) return value.is_number() ? PlainValue::f64(value.number_value()) : kUndecided;
  return kUndecided;
}

// The node functions.

template <ArgKind K>
PlainValue leaf(const Node& node, Frame& frame) {
  return fetch<K>(node.args[0], frame);
}

// All arguments first, in order, then the operation.
template <Op op, ArgKind A, ArgKind B>
PlainValue binary(const Node& node, Frame& frame) {
  const PlainValue left = fetch<A>(node.args[0], frame);
  if (!left.decided()) return kUndecided;
  const PlainValue right = fetch<B>(node.args[1], frame);
  if (!right.decided()) return kUndecided;
  return apply_binary<op>(left, right);
}

template <Op op, ArgKind A>
PlainValue unary(const Node& node, Frame& frame) {
  const PlainValue value = fetch<A>(node.args[0], frame);
  if (!value.decided()) return kUndecided;
  return apply_unary<op>(value);
}

// And and Or evaluate only what decides the result; always Bool.
template <Op op, ArgKind A, ArgKind B>
PlainValue logic(const Node& node, Frame& frame) {
  const int first = condition(fetch<A>(node.args[0], frame));
  if (first < 0) return kUndecided;
  if ((first == 1) == (op == Op::Or)) return PlainValue::boolean(first == 1);
  const int second = condition(fetch<B>(node.args[1], frame));
  if (second < 0) return kUndecided;
  return PlainValue::boolean(second == 1);
}

// Only the chosen branch is evaluated.
PlainValue ternary(const Node& node, Frame& frame) {
  const int chosen = condition(fetch<ArgKind::Node>(node.args[0], frame));
  if (chosen < 0) return kUndecided;
  return fetch<ArgKind::Node>(node.args[chosen == 1 ? 1 : 2], frame);
}

// All three arguments are evaluated (as the general evaluator evaluates the
// arguments of every operation first), the third only used when value and
// mask share a bit.
PlainValue mask_if_any(const Node& node, Frame& frame) {
  PlainValue values[3];
  for (int position = 0; position < 3; ++position) {
    values[position] = fetch<ArgKind::Node>(node.args[position], frame);
    if (!values[position].decided()) return kUndecided;
  }
  uint64_t value = 0;
  uint64_t mask = 0;
  if (!unsigned_bits(values[0], value) || !unsigned_bits(values[1], mask)) return kUndecided;
  return (value & mask) == 0 ? PlainValue::u64(0) : values[2];
}

PlainValue external_id(const Node& node, Frame& frame) {
  const graph::repo::Repo& repo = frame.graph.repo;
  const std::optional<graph::GraphId> id = node.variant == 0   ? repo.external_node(frame.src_row())
                                           : node.variant == 1 ? repo.external_node(frame.dst_row())
                                                               : repo.external_edge(frame.edge_row());
  // A missing ID is an error, a string ID a Str: both for the general path.
  if (!id.has_value() || !id->is_u64()) return kUndecided;
  return PlainValue::u64(id->as_u64());
}

PlainValue string_compare(const Node& node, Frame& frame) {
  const StringCells& cells = *node.args[0].string;
  const auto op = static_cast<ScalarOp>(node.variant & 0x7f);
  const bool literal_first = (node.variant & 0x80) != 0;
  const uint32_t row = row_of(cells.row, frame);
  if (row >= static_cast<uint64_t>(cells.reader.length())) return kUndecided;
  const bool equality = op == ScalarOp::Eq || op == ScalarOp::NotEq;
  if (cells.reader.is_null(row)) {
    // A Null cell against a string: unequal, and any ordering is Null.
    if (!equality) return PlainValue::null();
    return PlainValue::boolean(op == ScalarOp::NotEq);
  }
  const std::string_view cell = cells.reader.string_at(row);
  const std::string_view literal = cells.literal.str_value();
  if (op == ScalarOp::Eq) return PlainValue::boolean(cell == literal);
  if (op == ScalarOp::NotEq) return PlainValue::boolean(cell != literal);
  const Op ordering = op == ScalarOp::Lt ? Op::Lt : op == ScalarOp::LtEq ? Op::LtEq : op == ScalarOp::Gt ? Op::Gt : Op::GtEq;
  return ordering_outcome(ordering, literal_first ? literal <=> cell : cell <=> literal);
}

PlainValue string_predicate(const Node& node, Frame& frame) {
  const StringCells& cells = *node.args[0].string;
  const uint32_t row = row_of(cells.row, frame);
  if (row >= static_cast<uint64_t>(cells.reader.length())) return kUndecided;
  if (cells.literal.is_null() || cells.reader.is_null(row)) return PlainValue::null();
  return PlainValue::boolean(ops::string::matches(static_cast<ops::StringOp>(node.variant),
                                                  cells.reader.string_at(row), cells.literal.str_value()));
}

PlainValue general(const Node& node, Frame& frame) {
  const eval::EvalCtx ctx{frame.graph, frame.state, nullptr, frame.src_row(), frame.dst_row(), frame.edge_row()};
  const Result<Value> value = eval::eval(*node.args[0].tree, ctx);
  return value.ok() ? PlainValue::of(*value) : kUndecided;
}

PlainValue memoised(const Node& node, Frame& frame) { return remembered(node, frame); }

// Picking the function for the argument kinds.

template <template <Op, ArgKind> class Pick, Op op>
NodeFn by_kind(ArgKind kind) {
  switch (kind) {
    case ArgKind::Const: return Pick<op, ArgKind::Const>::fn;
    case ArgKind::State: return Pick<op, ArgKind::State>::fn;
    case ArgKind::Column: return Pick<op, ArgKind::Column>::fn;
    case ArgKind::Memo: return Pick<op, ArgKind::Memo>::fn;
    default: return Pick<op, ArgKind::Node>::fn;
  }
}

template <Op op, ArgKind A>
struct PickUnary {
  static constexpr NodeFn fn = &unary<op, A>;
};

template <Op op, ArgKind A, ArgKind B>
constexpr NodeFn two_args_fn() {
  if constexpr (op == Op::And || op == Op::Or) {
    return &logic<op, A, B>;
  } else {
    return &binary<op, A, B>;
  }
}

template <Op op>
NodeFn two_args(ArgKind first, ArgKind second) {
  auto with_first = [second]<ArgKind A>() -> NodeFn {
    switch (second) {
      case ArgKind::Const: return two_args_fn<op, A, ArgKind::Const>();
      case ArgKind::State: return two_args_fn<op, A, ArgKind::State>();
      case ArgKind::Column: return two_args_fn<op, A, ArgKind::Column>();
      case ArgKind::Memo: return two_args_fn<op, A, ArgKind::Memo>();
      default: return two_args_fn<op, A, ArgKind::Node>();
    }
  };
  switch (first) {
    case ArgKind::Const: return with_first.template operator()<ArgKind::Const>();
    case ArgKind::State: return with_first.template operator()<ArgKind::State>();
    case ArgKind::Column: return with_first.template operator()<ArgKind::Column>();
    case ArgKind::Memo: return with_first.template operator()<ArgKind::Memo>();
    default: return with_first.template operator()<ArgKind::Node>();
  }
}

}  // namespace

int arg_count(Op op) {
  switch (op) {
    case Op::Const:
    case Op::Column:
    case Op::State:
    case Op::Id:
    case Op::StrCompare:
    case Op::StrPredicate:
    case Op::General:
      return 0;
    case Op::Not:
    case Op::IsNull:
    case Op::IsNotNull:
    case Op::CastBool:
    case Op::CastI64:
    case Op::CastU64:
    case Op::CastF64:
      return 1;
    case Op::MaskIfAny:
    case Op::Ternary:
      return 3;
    default:
      return 2;
  }
}

NodeFn node_fn(Op op, ArgKind first, ArgKind second) {
  switch (op) {
    case Op::Const: return &leaf<ArgKind::Const>;
    case Op::Column: return &leaf<ArgKind::Column>;
    case Op::State: return &leaf<ArgKind::State>;
    case Op::Id: return &external_id;
    case Op::StrCompare: return &string_compare;
    case Op::StrPredicate: return &string_predicate;
    case Op::General: return &general;
    case Op::Eq: return two_args<Op::Eq>(first, second);
    case Op::NotEq: return two_args<Op::NotEq>(first, second);
    case Op::Lt: return two_args<Op::Lt>(first, second);
    case Op::LtEq: return two_args<Op::LtEq>(first, second);
    case Op::Gt: return two_args<Op::Gt>(first, second);
    case Op::GtEq: return two_args<Op::GtEq>(first, second);
    case Op::Plus: return two_args<Op::Plus>(first, second);
    case Op::Minus: return two_args<Op::Minus>(first, second);
    case Op::Multiply: return two_args<Op::Multiply>(first, second);
    case Op::Divide: return two_args<Op::Divide>(first, second);
    case Op::Modulus: return two_args<Op::Modulus>(first, second);
    case Op::BitAnd: return two_args<Op::BitAnd>(first, second);
    case Op::BitOr: return two_args<Op::BitOr>(first, second);
    case Op::BitXor: return two_args<Op::BitXor>(first, second);
    case Op::And: return two_args<Op::And>(first, second);
    case Op::Or: return two_args<Op::Or>(first, second);
    case Op::Not: return by_kind<PickUnary, Op::Not>(first);
    case Op::IsNull: return by_kind<PickUnary, Op::IsNull>(first);
    case Op::IsNotNull: return by_kind<PickUnary, Op::IsNotNull>(first);
    case Op::CastBool: return by_kind<PickUnary, Op::CastBool>(first);
    case Op::CastI64: return by_kind<PickUnary, Op::CastI64>(first);
    case Op::CastU64: return by_kind<PickUnary, Op::CastU64>(first);
    case Op::CastF64: return by_kind<PickUnary, Op::CastF64>(first);
    case Op::MaskIfAny: return &mask_if_any;
    case Op::Ternary: return &ternary;
  }
  programming_error("internal error: entered unreachable code: compiled operation");
}

NodeFn memoised_fn() { return &memoised; }

}  // namespace korvane::dsl::compiled
