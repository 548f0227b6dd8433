// Compiling bound expressions into a program (see program_builder.hpp).
#include "korvane/dsl/program_builder.hpp"

#include <algorithm>
#include <optional>
#include <utility>
#include <variant>

#include "korvane/dsl/eval.hpp"

namespace korvane::dsl::compiled {

namespace {

using ops::ScalarOp;
using ReaderKind = ColumnReader::Kind;
using ops::list::ListOpKind;
using eval::strip_aliases;

// Maps the fixed-width column kinds one to one to cell types. An empty result means that the
// column cannot be read as a typed cell, and compile_column then leaves it to the general
// evaluator.
std::optional<CellType> cell_type(ReaderKind kind) {
  switch (kind) {
    case ReaderKind::Boolean: return CellType::Bool;
    case ReaderKind::Int8: return CellType::I8;
    case ReaderKind::Int16: return CellType::I16;
    case ReaderKind::Int32: return CellType::I32;
    case ReaderKind::Int64: return CellType::I64;
    case ReaderKind::UInt8: return CellType::U8;
    case ReaderKind::UInt16: return CellType::U16;
    case ReaderKind::UInt32: return CellType::U32;
    case ReaderKind::UInt64: return CellType::U64;
    case ReaderKind::Float32: return CellType::F32;
    case ReaderKind::Float64: return CellType::F64;
    default: return std::nullopt;
  }
}

bool is_string_reader(const ColumnReader& reader) {
  return reader.kind() == ReaderKind::Utf8 || reader.kind() == ReaderKind::LargeUtf8 ||
         reader.kind() == ReaderKind::Utf8View;
}

// The reader and row of a payload column expression; none for any other
// expression.
std::optional<std::pair<const ColumnReader*, RowOf>> payload_column(const BoundExpr& expr) {
  // Aliases are not looked through here, so callers pass an expression already stripped of them.
  // The returned pointer refers to the reader inside the bound expression, and id and state
  // columns give no result.
  const auto* node = expr.as<BoundExpr::Column>();
  if (node == nullptr) return std::nullopt;
  if (const auto* src = node->column.as<BoundColumn::Src>()) return std::make_pair(&src->reader, RowOf::Src);
  if (const auto* dest = node->column.as<BoundColumn::Dest>()) return std::make_pair(&dest->reader, RowOf::Dest);
  if (const auto* edge = node->column.as<BoundColumn::Edge>()) return std::make_pair(&edge->reader, RowOf::Edge);
  return std::nullopt;
}

// The pointer refers into the expression and is null for anything but a literal; like
// payload_column, it expects aliases to be stripped already.
const Value* literal_of(const BoundExpr& expr) {
  const auto* literal = expr.as<BoundExpr::Literal>();
  return literal == nullptr ? nullptr : &literal->value;
}

// Whether a list operation's value usually is a string, list or struct.
bool list_result_not_plain(ListOpKind kind) {
  switch (kind) {
    case ListOpKind::Length:
    case ListOpKind::Contains:
    case ListOpKind::Get:
    case ListOpKind::Sum:
    case ListOpKind::Min:
    case ListOpKind::Max:
    case ListOpKind::ArgMin:
    case ListOpKind::ArgMax:
    case ListOpKind::Mean:
    case ListOpKind::Median:
    case ListOpKind::Any:
    case ListOpKind::All:
    case ListOpKind::CountMatches:
    case ListOpKind::NUnique:
      return false;
    // A kind missing from the list above counts as not plain, which makes the operations that use
    // its value take the general path.
    default:
      return true;
  }
}

// The typed operation of a scalar op taking `arity` arguments, or none.
std::optional<Op> typed_op(ScalarOp op, size_t& arity) {
  // Set before each group of cases, so that a match returns with the right count: Not misses the
  // first switch, then matches here with arity 1. When no operation is returned, arity holds a
  // leftover value and must not be used.
  arity = 2;
  switch (op) {
    case ScalarOp::Eq: return Op::Eq;
    case ScalarOp::NotEq: return Op::NotEq;
    case ScalarOp::Lt: return Op::Lt;
    case ScalarOp::LtEq: return Op::LtEq;
    case ScalarOp::Gt: return Op::Gt;
    case ScalarOp::GtEq: return Op::GtEq;
    case ScalarOp::Plus: return Op::Plus;
    case ScalarOp::Minus: return Op::Minus;
    case ScalarOp::Multiply: return Op::Multiply;
    case ScalarOp::Divide: return Op::Divide;
    case ScalarOp::Modulus: return Op::Modulus;
    case ScalarOp::BitAnd: return Op::BitAnd;
    case ScalarOp::BitOr: return Op::BitOr;
    case ScalarOp::BitXor: return Op::BitXor;
    case ScalarOp::And: return Op::And;
    case ScalarOp::Or: return Op::Or;
    default: break;
  }
  arity = 1;
  switch (op) {
    case ScalarOp::Not: return Op::Not;
    case ScalarOp::IsNull: return Op::IsNull;
    case ScalarOp::IsNotNull: return Op::IsNotNull;
    case ScalarOp::CastBool: return Op::CastBool;
    case ScalarOp::CastI64: return Op::CastI64;
    case ScalarOp::CastU64: return Op::CastU64;
    case ScalarOp::CastF64: return Op::CastF64;
    default: break;
  }
  arity = 3;
  if (op == ScalarOp::MaskIfAny) return Op::MaskIfAny;
  return std::nullopt;  // CastStr
}

}  // namespace

ProgramBuilder::ProgramBuilder(const graph::Graph& graph, std::vector<bool> slot_not_plain)
    : graph_(graph), slot_not_plain_(std::move(slot_not_plain)) {}

// The returned index is the position in roots_, and finish() keeps that order. Adding an equal
// expression twice gives two root indices, which may refer to the same node.
ProgramBuilder::Root ProgramBuilder::add(const BoundExpr& expr) {
  const Compiled compiled = compile(expr);
  const auto index = static_cast<uint32_t>(roots_.size());
  roots_.push_back(compiled.node);
  return Root{index, drafts_[compiled.node].op == Op::General, compiled.not_plain};
}

// Consumes the builder, since the string cells and general trees are moved out. Node, constant and
// column arrays are allocated at their final size before linking, because nodes store raw pointers
// into them and a later reallocation would leave those pointers dangling.
Program ProgramBuilder::finish(bool memoise) && {
  Program program;
  program.nodes_owner_ = std::make_unique<Node[]>(drafts_.size());
  program.nodes_ = std::span<Node>(program.nodes_owner_.get(), drafts_.size());
  program.constants_ = std::make_unique<PlainValue[]>(constants_.size());
  std::copy(constants_.begin(), constants_.end(), program.constants_.get());
  program.columns_ = std::make_unique<ColumnCells[]>(columns_.size());
  std::copy(columns_.begin(), columns_.end(), program.columns_.get());
  program.strings_ = std::move(strings_);
  program.generals_ = std::move(generals_);

  // Counts the references to each draft from roots and from arguments. In (a + b) * (a + b) both
  // operands are interned to one draft, which gets a count of 2 and so qualifies for memoising.
  std::vector<uint32_t> uses(drafts_.size(), 0);
  for (const uint32_t root : roots_) ++uses[root];
  for (const Draft& draft : drafts_) {
    // The count decides whether a, b and c are draft indices at all. In a constant, column or
    // string node, a is an index into another table and must not be counted as a use.
    const int count = arg_count(draft.op);
    if (count >= 1) ++uses[draft.a];
    if (count >= 2) ++uses[draft.b];
    if (count >= 3) ++uses[draft.c];
  }

  // How a node reads the argument drafted as `index`: leaves in place, other
  // nodes through their own function. MaskIfAny and Ternary read every
  // argument through its node.
  auto arg_of = [&](uint32_t index, bool in_place, ArgKind& kind) -> Arg {
    const Draft& draft = drafts_[index];
    Arg arg{};
    if (in_place && draft.op == Op::Const) {
      kind = ArgKind::Const;
      arg.constant = &program.constants_[draft.a];
    } else if (in_place && draft.op == Op::Column) {
      kind = ArgKind::Column;
      arg.column = &program.columns_[draft.a];
    } else if (in_place && draft.op == Op::State) {
      kind = ArgKind::State;
      arg.slot = draft.a;
    } else {
      // Nodes are linked in draft order, arguments first: a memoised
      // argument is marked by now.
      kind = in_place && program.nodes_[index].memo != 0 ? ArgKind::Memo : ArgKind::Node;
      arg.node = &program.nodes_[index];
    }
    return arg;
  };

  // Works because compile() interns arguments before the node that uses them, so every argument
  // has a lower index and is already linked when its parent is reached.
  for (uint32_t index = 0; index < drafts_.size(); ++index) {
    const Draft& draft = drafts_[index];
    Node& node = program.nodes_[index];
    node.variant = draft.variant;
    // Only the first two kinds take part in choosing the function. The operations with a third
    // argument, MaskIfAny and Ternary, are never read in place, so all their kinds stay Node.
    ArgKind kinds[3] = {ArgKind::Node, ArgKind::Node, ArgKind::Node};
    const int count = arg_count(draft.op);
    const bool in_place = draft.op != Op::MaskIfAny && draft.op != Op::Ternary;
    const uint32_t args[3] = {draft.a, draft.b, draft.c};
    for (int position = 0; position < count; ++position) {
      node.args[position] = arg_of(args[position], in_place, kinds[position]);
    }
    // A leaf also needs its own data in args[0]: a parent may read it in place, but as a root or
    // under Ternary or MaskIfAny it is run as a node of its own.
    switch (draft.op) {
      case Op::Const:
        node.args[0].constant = &program.constants_[draft.a];
        break;
      case Op::Column:
        node.args[0].column = &program.columns_[draft.a];
        break;
      case Op::State:
        node.args[0].slot = draft.a;
        break;
      case Op::StrCompare:
      case Op::StrPredicate:
        node.args[0].string = program.strings_[draft.a].get();
        break;
      case Op::General:
        // This is a borrowed pointer to the bound expression given to the builder, so that
        // expression must outlive the program.
        node.args[0].tree = program.generals_[draft.a];
        break;
      default:
        break;
    }
    // compute keeps the real operation while fn is the entry point. Memoising replaces only fn,
    // which leaves the operation reachable through compute.
    node.compute = node_fn(draft.op, kinds[0], kinds[1]);
    node.fn = node.compute;
    // Leaves read one cell or slot: keeping them saves nothing.
    if (memoise && uses[index] >= 2 && arg_count(draft.op) > 0 && program.memo_slots_ < kMaxMemo) {
      // The increment comes first so that 0 stays free to mean "not memoised", which is what
      // arg_of tests. Once kMaxMemo slots are taken, further shared nodes keep their plain
      // function and are computed at each use.
      node.memo = static_cast<uint16_t>(++program.memo_slots_);
      node.fn = memoised_fn();
    }
  }
  program.roots_.reserve(roots_.size());
  for (const uint32_t root : roots_) program.roots_.push_back(&program.nodes_[root]);
  return program;
}

// Equal drafts share one index, which is how repeated subexpressions become one node. The key
// covers every field, so unused fields must keep their default value; a + b and b + a remain two
// drafts because the operand order differs.
uint32_t ProgramBuilder::intern(Draft draft) {
  const auto key = std::make_tuple(draft.op, draft.variant, draft.a, draft.b, draft.c);
  const auto found = interned_.find(key);
  if (found != interned_.end()) return found->second;
  const auto index = static_cast<uint32_t>(drafts_.size());
  drafts_.push_back(draft);
  interned_.emplace(key, index);
  return index;
}

// Each call appends a new tree and thus a new index, so general nodes are not merged even for
// equal expressions. The flag is passed through for the parent to judge whether it can be typed.
ProgramBuilder::Compiled ProgramBuilder::general(const BoundExpr& expr, bool not_plain) {
  const auto index = static_cast<uint32_t>(generals_.size());
  generals_.push_back(&expr);
  return Compiled{intern(Draft{Op::General, 0, index}), not_plain};
}

ProgramBuilder::Compiled ProgramBuilder::string_cells(Op op, uint8_t variant, const ColumnReader& reader, RowOf row,
                                                      const Value& literal) {
  const auto index = static_cast<uint32_t>(strings_.size());
  // Each StringCells has its own allocation, so the address that finish() stores in a node holds
  // even when the vector grows or is moved. The result is a comparison or predicate outcome, hence
  // plain.
  strings_.push_back(std::make_unique<StringCells>(StringCells{reader, row, literal}));
  return Compiled{intern(Draft{op, variant, index}), false};
}

ProgramBuilder::Compiled ProgramBuilder::constant(PlainValue value) {
  uint32_t index = 0;
  // Matches on kind and raw bits, so equal bits of different kinds stay separate. Reusing the
  // index matters for intern(): without it, two copies of a + 1 would refer to different constants
  // and not be merged.
  while (index < constants_.size() && (constants_[index].kind != value.kind || constants_[index].bits != value.bits)) {
    ++index;
  }
  if (index == constants_.size()) constants_.push_back(value);
  return Compiled{intern(Draft{Op::Const, 0, index}), false};
}

// Compiles bottom up. When a part is not plain, the enclosing operation is handed over whole as a
// general tree, instead of mixing typed nodes with values they cannot hold.
ProgramBuilder::Compiled ProgramBuilder::compile(const BoundExpr& source) {
  const BoundExpr& expr = strip_aliases(source);
  using Kind = BoundExpr::Kind;
  switch (expr.kind()) {
    case Kind::Column:
      return compile_column(expr.as<BoundExpr::Column>()->column, expr);
    case Kind::Literal: {
      const Value& value = expr.as<BoundExpr::Literal>()->value;
      if (!value.is_plain()) return general(expr, true);
      return constant(PlainValue::of(value));
    }
    case Kind::Ternary: {
      const auto& ternary = *expr.as<BoundExpr::Ternary>();
      const Compiled predicate = compile(*ternary.predicate);
      const Compiled truthy = compile(*ternary.truthy);
      const Compiled falsy = compile(*ternary.falsy);
      if (predicate.not_plain || truthy.not_plain || falsy.not_plain) {
        // Any part that is not plain forces the general path, but the value comes from a branch,
        // never from the predicate. With only the predicate not plain, the result is still
        // reported as plain.
        return general(expr, truthy.not_plain || falsy.not_plain);
      }
      return Compiled{intern(Draft{Op::Ternary, 0, predicate.node, truthy.node, falsy.node}), false};
    }
    case Kind::Scalar:
      return compile_scalar(*expr.as<BoundExpr::Scalar>(), expr);
    case Kind::Str:
      return compile_string(*expr.as<BoundExpr::Str>(), expr);
    case Kind::List:
      return general(expr, list_result_not_plain(expr.as<BoundExpr::List>()->op.kind));
    case Kind::Struct:
      return general(expr, expr.as<BoundExpr::Struct>()->op.kind != ops::StructOpKind::FieldByName);
    case Kind::Element:
    case Kind::Alias:
      break;
  }
  // Reached by Element, which has no typed form. An Alias was already removed at the top.
  return general(expr, false);
}

ProgramBuilder::Compiled ProgramBuilder::compile_column(const BoundColumn& column, const BoundExpr& expr) {
  using ColumnKind = BoundColumn::Kind;
  switch (column.kind()) {
    case ColumnKind::SrcId:
    case ColumnKind::DestId:
    case ColumnKind::EdgeId: {
      // String ids do not fit a plain value, so they take the general path. Otherwise the variant
      // selects the id: 0 for source, 1 for destination, 2 for edge.
      if (std::holds_alternative<graph::repo::StrIdentity>(graph_.repo.identity())) return general(expr, true);
      const auto which = static_cast<uint8_t>(column.kind() == ColumnKind::SrcId    ? 0
                                              : column.kind() == ColumnKind::DestId ? 1
                                                                                    : 2);
      return Compiled{intern(Draft{Op::Id, which}), false};
    }
    case ColumnKind::State: {
      const size_t slot = column.as<BoundColumn::State>()->slot;
      // A slot beyond the end of the vector is taken as plain. The State node is typed either way;
      // the flag only steers the operations built on top of it.
      const bool not_plain = slot < slot_not_plain_.size() && slot_not_plain_[slot];
      return Compiled{intern(Draft{Op::State, 0, static_cast<uint32_t>(slot)}), not_plain};
    }
    case ColumnKind::UnknownState:
      return constant(PlainValue::null());
    default:
      break;
  }
  // Dereferenced without a test: the switch leaves only the payload columns, and compile() passes
  // the expression with aliases stripped. A new column kind has to be handled above or in
  // payload_column.
  const auto [reader, row] = *payload_column(expr);
  const std::optional<CellType> type = cell_type(reader->kind());
  if (!type.has_value()) return general(expr, true);  // strings, lists and structs
  const ColumnCells cells{reader->validity(), reader->values(), reader->bit_offset(),
                          static_cast<uint64_t>(reader->length()), *type, row};
  uint32_t index = 0;
  while (index < columns_.size()) {
    const ColumnCells& known = columns_[index];
    // The row is part of the comparison because one reader can serve both source and destination,
    // where the same cells are read at different rows.
    if (known.validity == cells.validity && known.values == cells.values && known.bit_offset == cells.bit_offset &&
        known.length == cells.length && known.type == cells.type && known.row == cells.row) {
      break;
    }
    ++index;
  }
  if (index == columns_.size()) columns_.push_back(cells);
  return Compiled{intern(Draft{Op::Column, 0, index}), false};
}

ProgramBuilder::Compiled ProgramBuilder::compile_scalar(const BoundExpr::Scalar& scalar, const BoundExpr& expr) {
  const std::span<const BoundExpr> args = scalar.args;
  size_t arity = 0;
  const std::optional<Op> op = typed_op(scalar.op, arity);
  if (!op.has_value()) return general(expr, true);  // a cast to Str
  const bool short_circuit = *op == Op::And || *op == Op::Or;
  // And and Or never evaluate arguments after the second; every other
  // operation evaluates all of its arguments, so it is typed only with
  // exactly as many as it takes.
  if (short_circuit ? args.size() < arity : args.size() != arity) return general(expr, false);

  // Tried before the arguments are compiled, since a string column or string literal on its own
  // would come back as not plain and push the whole comparison onto the general path.
  if (arity == 2 && ops::scalar::is_comparison(scalar.op)) {
    // A string column against a string literal, in either order.
    const BoundExpr& left = strip_aliases(args[0]);
    const BoundExpr& right = strip_aliases(args[1]);
    for (const bool literal_first : {false, true}) {
      const auto column = payload_column(literal_first ? right : left);
      const Value* literal = literal_of(literal_first ? left : right);
      if (column.has_value() && literal != nullptr && literal->is_str() && is_string_reader(*column->first)) {
        // The high bit records that the literal stood on the left. "x" < column keeps Lt and adds
        // 0x80 rather than becoming Gt, which requires the operator values to stay below 0x80.
        const auto variant = static_cast<uint8_t>(static_cast<uint8_t>(scalar.op) | (literal_first ? 0x80 : 0));
        return string_cells(Op::StrCompare, variant, *column->first, column->second, *literal);
      }
    }
  }

  Compiled compiled[3];
  bool not_plain = false;
  // Compiles only the arguments the operation takes: And with three arguments uses the first two,
  // whereas Eq with three has already gone to the general path.
  for (size_t position = 0; position < arity; ++position) {
    compiled[position] = compile(args[position]);
    not_plain = not_plain || compiled[position].not_plain;
  }
  if (*op == Op::MaskIfAny) {
    // Its value is the third argument's when value and mask share a bit.
    if (not_plain) return general(expr, compiled[2].not_plain);
    return Compiled{intern(Draft{Op::MaskIfAny, 0, compiled[0].node, compiled[1].node, compiled[2].node}), false};
  }
  if (not_plain) return general(expr, false);
  // For a one-argument operation, b is filled with 0. That is not a reference to draft 0, because
  // finish() reads only as many arguments as arg_count gives.
  return Compiled{intern(Draft{*op, 0, compiled[0].node, arity >= 2 ? compiled[1].node : 0}), false};
}

ProgramBuilder::Compiled ProgramBuilder::compile_string(const BoundExpr::Str& node, const BoundExpr& expr) {
  if (node.args.size() == 2) {
    const auto column = payload_column(strip_aliases(node.args[0]));
    const Value* pattern = literal_of(strip_aliases(node.args[1]));
    // A null pattern is accepted here, unlike in the string comparison above. The column must be
    // the first argument; a literal searched for a column's value goes to the general path.
    if (column.has_value() && pattern != nullptr && (pattern->is_str() || pattern->is_null()) &&
        is_string_reader(*column->first)) {
      return string_cells(Op::StrPredicate, static_cast<uint8_t>(node.op), *column->first, column->second, *pattern);
    }
  }
  return general(expr, false);
}

}  // namespace korvane::dsl::compiled
