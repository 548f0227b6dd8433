// The compiled kernel against the general evaluator: `BoundKernel::step`
// (typed code, falling back to the general evaluator) must give exactly what
// `BoundKernel::reference_step` (the general evaluator alone) gives: the
// same verdict, the same next state (kinds included) or the same error.
//
// The graph's node and edge payloads hold one column of each of the fourteen
// scalar reader kinds, plus a list and a struct column, all sliced (their
// arrays start at offset 1) and with nulls, NaN, signed zeros, infinities
// and the extreme integers. Kernels are a table of expression shapes over
// every column, and randomly generated trees over columns, state slots
// (plain, string and list slots) and literals of every kind, on a graph with
// integer IDs and one with string IDs.
#include "korvane/dsl/compiled_kernel.hpp"

#include <cmath>
#include <cstdint>
#include <iterator>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "arrow_tables.hpp"
#include "korvane/dsl/bind.hpp"
#include "korvane_test.hpp"
#include "tree_builders.hpp"
#include "value_shorthand.hpp"

namespace korvane::dsl::compiled {
namespace {

using namespace korvane::test_tables;
using namespace value_shorthand;
using namespace test;
using ops::ListOpKind;
using ops::ScalarOp;
using ops::StringOp;
using ops::StructOpKind;
using Verdict = BoundKernel::Verdict;

constexpr int64_t kI64Min = std::numeric_limits<int64_t>::min();
constexpr int64_t kI64Max = std::numeric_limits<int64_t>::max();
constexpr uint64_t kU64Max = std::numeric_limits<uint64_t>::max();
// The first positive integer that a double cannot hold: converted, it rounds to 2^53, so code that
// compares through doubles takes the two for equal.
constexpr uint64_t kTwo53Plus1 = (uint64_t{1} << 53) + 1;

// The payload columns, by the reader kind they bind to.
const std::vector<std::string> kPlainColumns = {"b", "i8", "i16", "i32", "i64", "u8",
                                                "u16", "u32", "u64", "f32", "f64"};
// All three hold the same strings, in the three Arrow string layouts, so a difference between them
// points at a reader.
const std::vector<std::string> kStringColumns = {"s", "ls", "vs"};
const std::vector<std::string> kNestedColumns = {"l", "st"};

// Columns of `rows` rows, each sliced out of an array one longer.
std::vector<Column> payload_columns(int64_t rows) {
  // The first entry of each array is padding that no row may show. A reader that forgot the
  // slice's offset would return it for row 0 and shift the rows after it. The arrays have nine
  // entries, so rows can be at most 8: Slice clips a longer request without an error, leaving a
  // column that is too short.
  auto sliced = [rows](std::shared_ptr<arrow::Array> array) { return array->Slice(1, rows); };
  using O8 = std::optional<int8_t>;
  using O16 = std::optional<int16_t>;
  using O32 = std::optional<int32_t>;
  using O64 = std::optional<int64_t>;
  // Row r holds entry r + 1 as written here. Most scalar columns are null at row 2, but f32 and
  // f64 have NaN there and their null at row 3. The list and struct columns are null at row 1, and
  // at row 2 have an empty list and a struct whose field is null. The string of 16 bytes is longer
  // than the 12 a string view keeps inline, so vs has both kinds of view.
  std::vector<Column> columns{
      column("b", sliced(bool_array({false, true, false, null, true, false, null, true, false}))),
      column("i8", sliced(numeric_array<arrow::Int8Type>(
                       std::vector<O8>{9, 1, -1, null, -128, 127, 3, 0, 12}))),
      column("i16", sliced(numeric_array<arrow::Int16Type>(
                        std::vector<O16>{9, 1, -1, null, -32768, 32767, 3, 0, 12}))),
      column("i32", sliced(numeric_array<arrow::Int32Type>(
                        std::vector<O32>{9, 1, -1, null, std::numeric_limits<int32_t>::min(), 7, 3, 0, 12}))),
      column("i64", sliced(i64_array(std::vector<O64>{9, 1, -1, null, kI64Min, kI64Max, 3, 0,
                                                      static_cast<int64_t>(kTwo53Plus1)}))),
      column("u8", sliced(numeric_array<arrow::UInt8Type>(
                       std::vector<std::optional<uint8_t>>{9, 1, 0, null, 255, 3, 12, 7, 200}))),
      column("u16", sliced(numeric_array<arrow::UInt16Type>(
                        std::vector<std::optional<uint16_t>>{9, 1, 0, null, 65535, 3, 12, 7, 200}))),
      column("u32", sliced(u32_array({9, 1, 0, null, 4294967295u, 3, 12, 7, 200}))),
      column("u64", sliced(u64_array({9, 1, 0, null, kU64Max, uint64_t{1} << 63, 3, 12, kTwo53Plus1}))),
      column("f32", sliced(numeric_array<arrow::FloatType>(std::vector<std::optional<float>>{
                        9, 0.5f, -0.0f, NAN, null, INFINITY, 3.0f, 0.1f, -2.5f}))),
      column("f64", sliced(f64_array({9, 0.5, -0.0, kNaN, null, -kInf, 3.0, 1e300, -2.5}))),
      column("s", sliced(str_array({"pad", "ab", "", null, "abcdefghijklmnop", "a", "b", "go", "x"}))),
      column("ls", sliced(str_array({"pad", "ab", "", null, "abcdefghijklmnop", "a", "b", "go", "x"},
                                    StrKind::LargeUtf8))),
      column("vs", sliced(str_array({"pad", "ab", "", null, "abcdefghijklmnop", "a", "b", "go", "x"},
                                    StrKind::Utf8View))),
      column("l", sliced(json_array(arrow::list(arrow::int64()),
                                    "[[0], [1, 2], null, [], [3], [1], [2, 2], [12], [0]]"))),
      column("st", sliced(json_array(arrow::struct_({arrow::field("x", arrow::int64())}),
                                     R"([{"x": 0}, {"x": 1}, null, {"x": null}, {"x": 3}, {"x": -1},
                                         {"x": 5}, {"x": 12}, {"x": 2}])"))),
  };
  return columns;
}

// Six nodes, eight edges (a self-loop among them).
const std::vector<std::pair<uint32_t, uint32_t>> kEdges = {{0, 1}, {1, 2}, {2, 3}, {3, 4},
                                                           {4, 5}, {5, 0}, {0, 3}, {2, 2}};

// Both variants have the same rows, payloads and connections and differ only in the type of their
// IDs. Nodes are listed in row order, so the row pairs of kEdges hold for either graph.
std::unique_ptr<graph::Graph> payload_graph(bool string_ids) {
  std::shared_ptr<arrow::RecordBatch> nodes;
  std::shared_ptr<arrow::RecordBatch> edges;
  if (string_ids) {
    auto named = [](char prefix, size_t number) { return std::string(1, prefix).append(std::to_string(number)); };
    std::vector<std::array<std::string, 3>> rows;
    for (size_t index = 0; index < kEdges.size(); ++index) {
      // Source and target are written as node IDs, and the graph resolves them back to rows. Edge
      // 3 becomes e3 from n3 to n4.
      rows.push_back({named('e', index), named('n', kEdges[index].first), named('n', kEdges[index].second)});
    }
    nodes = nodes_str({"n0", "n1", "n2", "n3", "n4", "n5"}, StrKind::Utf8, payload_columns(6));
    edges = edges_str(rows, StrKind::Utf8, payload_columns(8));
  } else {
    std::vector<std::array<uint64_t, 3>> rows;
    for (size_t index = 0; index < kEdges.size(); ++index) {
      // With integer IDs node row r is 10 + r and edge row r is 100 + r, so edge 3 is 103, from 13
      // to 14. Tests that expect ID values count on these offsets.
      rows.push_back({100 + index, 10 + uint64_t{kEdges[index].first}, 10 + uint64_t{kEdges[index].second}});
    }
    nodes = nodes_u64({10, 11, 12, 13, 14, 15}, payload_columns(6));
    edges = edges_u64(rows, payload_columns(8));
  }
  Result<graph::Graph> built = graph::Graph::from_tables(std::move(nodes), std::move(edges));
  if (!built.ok()) throw std::runtime_error(built.error().to_string());
  return std::make_unique<graph::Graph>(std::move(built).value());
}

std::string state_text(const StateVec& state) {
  std::string text = "[";
  for (size_t slot = 0; slot < state.size(); ++slot) text += (slot > 0 ? ", " : "") + state[slot].value().debug();
  return text + "]";
}

// The new state is part of the text just for Continue and Stop. After a rejection or an error the
// two evaluators may leave different things in next, and that is no mismatch.
std::string outcome_text(const Result<Verdict>& verdict, const StateVec& next) {
  if (!verdict.ok()) return "error: " + verdict.error().to_string();
  switch (*verdict) {
    case Verdict::Reject: return "Reject";
    case Verdict::Continue: return "Continue " + state_text(next);
    case Verdict::Stop: return "Stop " + state_text(next);
  }
  return "?";
}

// Both transitions of `kernel` over every edge of `graph` from `state`;
// counts the comparisons in `compared`.
void expect_same_steps(const graph::Graph& graph, const BoundKernel& kernel, const StateVec& state,
                       const std::string& trace, size_t& compared) {
  // The rows come from kEdges rather than from the graph, so the graph must be one made by
  // payload_graph.
  for (uint32_t edge = 0; edge < kEdges.size(); ++edge) {
    const auto [from, to] = kEdges[edge];
    // Both outputs start empty on each edge, so nothing written for an earlier edge can hide a
    // slot that was not filled.
    StateVec compiled_next;
    StateVec reference_next;
    const Result<Verdict> compiled = kernel.step(graph, state, from, to, edge, compiled_next);
    const Result<Verdict> reference = kernel.reference_step(graph, state, from, to, edge, reference_next);
    // Texts are compared rather than values: they include the kinds, and a NaN on both sides
    // counts as equal, which it would not under ==.
    EXPECT_EQ(outcome_text(compiled, compiled_next), outcome_text(reference, reference_next))
        << trace << " on edge " << edge << " from state " << state_text(state);
    ++compared;
  }
}

BoundKernel bind_kernel(const graph::Graph& graph, E visit, std::vector<NamedExpr> next_state, E stop,
                        std::vector<NamedValue> initial_state) {
  // The kernel is filled in member by member here, without going through JSON, so the initial
  // state is put into name order first. The sort is stable so that entries of the same name would
  // keep their order.
  std::stable_sort(initial_state.begin(), initial_state.end(),
                   [](const NamedValue& left, const NamedValue& right) { return left.first < right.first; });
  DslKernel kernel{std::move(visit), std::move(next_state), std::move(stop), std::move(initial_state)};
  Result<BoundKernel> bound = BoundKernel::bind(graph, std::move(kernel));
  if (!bound.ok()) throw std::runtime_error(bound.error().to_string());
  return std::move(bound).value();
}

E state(const char* name) { return col(ColumnRef::state(name)); }
// Scope 0 is the source node, 1 the target node and any other number the edge. The shape test
// mirrors a scope with 2 - scope, which relies on this numbering.
E payload(int scope, const std::string& name) {
  if (scope == 0) return col(ColumnRef::src(name));
  if (scope == 1) return col(ColumnRef::dest(name));
  return col(ColumnRef::edge(name));
}

// The states each kernel is stepped from: its initial state, then the same
// slots set to other plain values, and to a string and a list.
std::vector<StateVec> states_for(const BoundKernel& kernel, const std::vector<Value>& values) {
  std::vector<StateVec> states{kernel.initial_state};
  for (const Value& value : values) {
    StateVec changed = kernel.initial_state;
    for (size_t slot = 0; slot < changed.size(); ++slot) {
      // All plain slots receive the same value at once, while the others keep their initial string
      // or list. The given value may itself be a string or a list, which takes a state that began
      // plain off the path for plain slots.
      if (changed[slot].is_plain()) changed.set(slot, StateValue(value));
    }
    states.push_back(std::move(changed));
  }
  return states;
}

TEST(CompiledKernel, ExpressionShapesOverEveryColumnKindMatchTheReference) {
  const std::unique_ptr<graph::Graph> graph = payload_graph(false);
  std::vector<std::string> columns = kPlainColumns;
  columns.insert(columns.end(), kStringColumns.begin(), kStringColumns.end());
  // Shapes of a column c as a next_state value (and as visit and stop,
  // where a value that is no condition is an error).
  struct Shape {
    // The builder is a plain function pointer, so the lambdas in the table cannot capture
    // anything. Whatever a shape needs besides c is a literal or one of the slots a and flag.
    const char* name;
    E (*make)(E c);
  };
  const Shape shapes[] = {
      {"c", [](E c) { return c; }},
      {"c + 1", [](E c) { return op(ScalarOp::Plus, {std::move(c), lit(I(1))}); }},
      {"a - c", [](E c) { return op(ScalarOp::Minus, {state("a"), std::move(c)}); }},
      {"c * a", [](E c) { return op(ScalarOp::Multiply, {std::move(c), state("a")}); }},
      {"c * -1.5", [](E c) { return op(ScalarOp::Multiply, {std::move(c), lit(F(-1.5))}); }},
      {"c / 2", [](E c) { return op(ScalarOp::Divide, {std::move(c), lit(I(2))}); }},
      {"c % 3", [](E c) { return op(ScalarOp::Modulus, {std::move(c), lit(I(3))}); }},
      {"a % c", [](E c) { return op(ScalarOp::Modulus, {state("a"), std::move(c)}); }},
      {"c & 6", [](E c) { return op(ScalarOp::BitAnd, {std::move(c), lit(U(6))}); }},
      {"c | a", [](E c) { return op(ScalarOp::BitOr, {std::move(c), state("a")}); }},
      {"c ^ 1", [](E c) { return op(ScalarOp::BitXor, {std::move(c), lit(I(1))}); }},
      {"c == 1", [](E c) { return op(ScalarOp::Eq, {std::move(c), lit(I(1))}); }},
      {"c != \"ab\"", [](E c) { return op(ScalarOp::NotEq, {std::move(c), lit(S("ab"))}); }},
      {"c == true", [](E c) { return op(ScalarOp::Eq, {std::move(c), lit(B(true))}); }},
      {"c < 3.0", [](E c) { return op(ScalarOp::Lt, {std::move(c), lit(F(3.0))}); }},
      {"\"b\" <= c", [](E c) { return op(ScalarOp::LtEq, {lit(S("b")), std::move(c)}); }},
      {"c > a", [](E c) { return op(ScalarOp::Gt, {std::move(c), state("a")}); }},
      {"c >= null", [](E c) { return op(ScalarOp::GtEq, {std::move(c), lit(N())}); }},
      {"0 >= c", [](E c) { return op(ScalarOp::GtEq, {lit(I(0)), std::move(c)}); }},
      {"false < c", [](E c) { return op(ScalarOp::Lt, {lit(B(false)), std::move(c)}); }},
      {"c.is_null()", [](E c) { return op(ScalarOp::IsNull, {std::move(c)}); }},
      {"c.is_not_null()", [](E c) { return op(ScalarOp::IsNotNull, {std::move(c)}); }},
      {"~c", [](E c) { return op(ScalarOp::Not, {std::move(c)}); }},
      {"c as bool", [](E c) { return op(ScalarOp::CastBool, {std::move(c)}); }},
      {"c as i64", [](E c) { return op(ScalarOp::CastI64, {std::move(c)}); }},
      {"c as u64", [](E c) { return op(ScalarOp::CastU64, {std::move(c)}); }},
      {"c as f64", [](E c) { return op(ScalarOp::CastF64, {std::move(c)}); }},
      {"c as str", [](E c) { return op(ScalarOp::CastStr, {std::move(c)}); }},
      {"c & flag", [](E c) { return op(ScalarOp::And, {std::move(c), state("flag")}); }},
      {"flag | c", [](E c) { return op(ScalarOp::Or, {state("flag"), std::move(c)}); }},
      {"when c then a else c", [](E c) {
         // Copied in a statement of its own because c is used twice. Function arguments are
         // evaluated in no fixed order, so moving and copying c in one call could copy an
         // expression already emptied by the move.
         E copy = c;
         return when(std::move(c), state("a"), std::move(copy));
       }},
      {"mask_if_any(c, 5, a)",
       [](E c) { return op(ScalarOp::MaskIfAny, {std::move(c), lit(U(5)), state("a")}); }},
      {"c.str.starts_with(\"a\")", [](E c) { return str(StringOp::StartsWith, {std::move(c), lit(S("a"))}); }},
      {"c.str.contains(null)", [](E c) { return str(StringOp::Contains, {std::move(c), lit(N())}); }},
  };
  // One value for each way an operand can behave: small and largest integers, a negative fraction,
  // Null, a boolean and a string. Many shapes fail on some of them, which is wanted, as the errors
  // are compared too.
  const std::vector<Value> state_values = {I(2), U(kU64Max), F(-0.5), N(), B(true), S("ab")};
  size_t compared = 0;
  for (const std::string& name : columns) {
    for (int scope = 0; scope < 3; ++scope) {
      for (const Shape& shape : shapes) {
        const std::string trace = std::string(shape.name) + " with c = column " + name + " of scope " +
                                  std::to_string(scope);
        // As a next_state value, and as visit and stop.
        const BoundKernel as_value = bind_kernel(*graph, lit(B(true)), {{"x", shape.make(payload(scope, name))}},
                                                 lit(B(false)), {{"a", I(3)}, {"flag", B(true)}, {"x", N()}});
        // stop takes the mirrored scope, so the source column is paired with the edge column and
        // the target column with itself. Stop decides the outcome only where visit passes, so
        // visit and stop may fail on different cells.
        const BoundKernel as_condition = bind_kernel(*graph, shape.make(payload(scope, name)), {},
                                                     shape.make(payload(2 - scope, name)),
                                                     {{"a", I(-3)}, {"flag", B(false)}});
        for (const BoundKernel* kernel : {&as_value, &as_condition}) {
          for (const StateVec& from : states_for(*kernel, state_values)) {
            expect_same_steps(*graph, *kernel, from, trace, compared);
          }
        }
      }
    }
  }
  // Guards against loops that run empty. The full table is 14 columns by 3 scopes by 34 shapes,
  // with 2 kernels, 7 states and 8 edges each: 159,936 comparisons.
  EXPECT_GT(compared, 10000u);
}

// Looks at which code was generated, not at its results. The fallback gives correct results as
// well, so a shape that silently lost its typed code would still pass the comparison tests and
// would show only here.
TEST(CompiledKernel, PlainShapesCompileToTypedCode) {
  const std::unique_ptr<graph::Graph> graph = payload_graph(false);
  struct Case {
    const char* name;
    E visit;
    E next;
    size_t general_nodes;  // in the program of visit and next_state
  };
  std::vector<Case> cases;
  cases.push_back({"numbers and conditions",
                   op(ScalarOp::And, {op(ScalarOp::LtEq, {op(ScalarOp::Plus, {state("a"), payload(2, "u64")}),
                                                          lit(I(12))}),
                                      op(ScalarOp::Not, {payload(1, "b")})}),
                   when(op(ScalarOp::IsNull, {payload(0, "f32")}), op(ScalarOp::CastF64, {state("a")}),
                        op(ScalarOp::Modulus, {payload(2, "i8"), lit(I(3))})),
                   0});
  // Strings as such do not force the general evaluator: comparing a column with a literal and
  // testing a suffix both count no general node, whichever string layout the column has.
  cases.push_back({"a string column against a literal, and a string predicate",
                   op(ScalarOp::Or, {op(ScalarOp::Eq, {lit(S("ab")), payload(1, "vs")}),
                                     str(StringOp::EndsWith, {payload(0, "ls"), lit(S("b"))})}),
                   op(ScalarOp::MaskIfAny, {payload(2, "u8"), lit(U(1)), col(ColumnRef::dest_id())}), 0});
  // The two general nodes are the list length in visit and the cast to a string in next_state. The
  // comparison around the length stays typed and takes the length as an operand.
  cases.push_back({"a list length inside a comparison, a string cast",
                   op(ScalarOp::Gt, {list(ListOpKind::Length, {payload(0, "l")}), lit(I(0))}),
                   op(ScalarOp::CastStr, {state("a")}), 2});
  for (Case& test_case : cases) {
    SCOPED_TRACE(test_case.name);
    const BoundKernel kernel = bind_kernel(*graph, std::move(test_case.visit), {{"x", std::move(test_case.next)}},
                                           lit(B(false)), {{"a", I(1)}});
    EXPECT_EQ(kernel.compiled->before_edge().general_nodes(), test_case.general_nodes);
  }
}

// A sum that visit computes to test a limit is often the very value next_state stores. Keeping it
// per edge saves the second computation, but it must change neither the result, nor which error
// appears, nor what happens when visit never reached it.
TEST(CompiledKernel, SharedSubexpressionOfVisitAndNextStateIsKeptPerEdge) {
  const std::unique_ptr<graph::Graph> graph = payload_graph(false);
  // Each call builds a new tree, so the two uses are equal in structure without being the same
  // object, and the sharing has to be found by comparing them.
  auto cost = [] { return op(ScalarOp::Plus, {state("cost"), payload(2, "u8")}); };
  const BoundKernel kernel = bind_kernel(*graph, op(ScalarOp::LtEq, {cost(), lit(I(12))}), {{"cost", cost()}},
                                         payload(1, "b"), {{"cost", U(0)}});
  EXPECT_EQ(kernel.compiled->before_edge().memo_slots(), 1u);
  // Stop runs on the new state in a program of its own and has nothing here that occurs twice.
  EXPECT_EQ(kernel.compiled->after_edge().memo_slots(), 0u);
  size_t compared = 0;
  // The values lead the shared sum through its awkward cases: signed operands, wrapping past the
  // largest U64, Null and a fraction. The kept value has to preserve the kind as well as the
  // number.
  for (const StateVec& from : states_for(kernel, {U(3), I(-200), U(kU64Max), N(), F(1.5)})) {
    expect_same_steps(*graph, kernel, from, "cost", compared);
  }

  // Edge 4 (row 4 -> 5) has u8 = 3. From cost 9 the shared sum is 12: the
  // edge passes and the next state holds the sum.
  StateVec next;
  ASSERT_OK_AND_ASSIGN(const Verdict verdict, kernel.step(*graph, StateVec{StateValue(U(9))}, 4, 5, 4, next));
  // 9 plus 3 is 12, just within the limit. Stop reads b at row 5, which is null, so the edge
  // continues.
  EXPECT_EQ(verdict, Verdict::Continue);
  EXPECT_EQ(state_text(next), "[U64(12)]");

  // A shared subexpression that fails fails where the reference fails
  // first: in visit, with its own message.
  auto remainder = [] { return op(ScalarOp::Modulus, {payload(2, "u8"), state("d")}); };
  const BoundKernel failing = bind_kernel(*graph, op(ScalarOp::Gt, {remainder(), lit(I(0))}), {{"r", remainder()}},
                                          lit(B(false)), {{"d", I(0)}, {"r", N()}});
  // Edge 0 has u8 = 1 and d is 0, so the remainder fails in visit, before next_state could ask for
  // it.
  EXPECT_ERROR(failing.step(*graph, failing.initial_state, 0, 1, 0, next), "modulus by zero");
  EXPECT_ERROR(failing.reference_step(*graph, failing.initial_state, 0, 1, 0, next), "modulus by zero");

  // Not computed in visit (Or decided by its first argument): next_state
  // computes it.
  const BoundKernel skipped = bind_kernel(*graph, op(ScalarOp::Or, {lit(B(true)), op(ScalarOp::Gt, {cost(), lit(I(0))})}),
                                          {{"cost", cost()}}, lit(B(false)), {{"cost", U(1)}});
  // The memo slot is still unset when next_state asks for the sum. If it were taken as filled,
  // next_state would store a value that was never computed for this edge instead of 1 + 3 = 4.
  ASSERT_OK_AND_ASSIGN(const Verdict passed, skipped.step(*graph, skipped.initial_state, 4, 5, 4, next));
  EXPECT_EQ(passed, Verdict::Continue);
  EXPECT_EQ(state_text(next), "[U64(4)]");
}

TEST(CompiledKernel, IntegerComparisonsAndSumsAroundTheExactDoublesMatchTheReference) {
  // Comparisons of integers go through doubles: from 2^53 on, neighbours
  // compare equal. Two U64s add up modulo 2^64. Each pair is compared and
  // added as state slots a and b (the typed road), then as literals.
  const std::unique_ptr<graph::Graph> graph = payload_graph(false);
  constexpr uint64_t kTwo53 = uint64_t{1} << 53;
  const std::vector<Value> integers = {U(kTwo53),     U(kTwo53Plus1),       U(kTwo53 - 1),      I(-static_cast<int64_t>(kTwo53)),
                                       I(-static_cast<int64_t>(kTwo53Plus1)), U(kU64Max),          I(kI64Min),
                                       I(kI64Max),    U(0),                 I(-1),              I(5)};
  const ScalarOp comparisons[] = {ScalarOp::Eq, ScalarOp::NotEq, ScalarOp::Lt,
                                  ScalarOp::LtEq, ScalarOp::Gt, ScalarOp::GtEq};
  size_t compared = 0;
  for (const ScalarOp comparison : comparisons) {
    // No entry writes a or b, so stop sees the same two values as visit, with the operands
    // swapped. One kernel thus checks both directions of the comparison. The slots are bound as
    // U(0) and replaced below.
    const BoundKernel kernel =
        bind_kernel(*graph, op(comparison, {state("a"), state("b")}),
                    {{"s", op(ScalarOp::Plus, {state("a"), state("b")})}}, op(comparison, {state("b"), state("a")}),
                    {{"a", U(0)}, {"b", U(0)}, {"s", U(0)}});
    for (const Value& left : integers) {
      for (const Value& right : integers) {
        // Built by hand in slot order, which is name order: a, b, s.
        const StateVec from{StateValue(left), StateValue(right), StateValue(U(0))};
        expect_same_steps(*graph, kernel, from, left.debug() + " against " + right.debug(), compared);
      }
    }
  }
  // 6 comparisons, 11 by 11 pairs and 8 edges make 5,808, so losing one comparison operator would
  // fall below the limit.
  EXPECT_GT(compared, 5000u);

  StateVec next;
  const BoundKernel equal = bind_kernel(*graph, op(ScalarOp::Eq, {state("a"), lit(U(kTwo53Plus1))}),
                                        {{"a", op(ScalarOp::Plus, {state("a"), lit(U(kU64Max))})}}, lit(B(false)),
                                        {{"a", U(kTwo53)}});
  ASSERT_OK_AND_ASSIGN(const Verdict verdict, equal.step(*graph, equal.initial_state, 0, 1, 0, next));
  // The slot holds 2^53 and the literal is 2^53 + 1. As doubles both are 2^53, so visit passes
  // although the integers differ.
  EXPECT_EQ(verdict, Verdict::Continue);
  // Adding 2^64 - 1 modulo 2^64 is the same as subtracting 1. The sum must be exact, so it may not
  // go through doubles as the comparison does.
  EXPECT_EQ(state_text(next), "[U64(" + std::to_string(kTwo53 - 1) + ")]");
}

TEST(CompiledKernel, TypedRoadGivesUpWhereTheTypedCodeCannotDecide) {
  // Every expression typed and every slot plain: visit, next_state and stop
  // in typed code alone, until one of them is left undecided (an error, a
  // string value); the transition then starts over on the mixed road and
  // ends as the reference does.
  const std::unique_ptr<graph::Graph> graph = payload_graph(false);
  struct Case {
    const char* name;
    E visit;
    E next;
    E stop;
    // Checked as text for one edge, because agreement with the reference alone would not show
    // which outcome a case is meant to reach.
    std::string expected;  // from state [a = 7, x = 0] along edge 1 (edge u8 = 0, target u8 = Null)
  };
  std::vector<Case> cases;
  // 7 is below 12, x becomes 7 + 0, and stop compares that new 7 with 6. The old x was 0 and would
  // not have stopped.
  cases.push_back({"all decided", op(ScalarOp::Lt, {state("a"), lit(I(12))}),
                   op(ScalarOp::Plus, {state("a"), payload(2, "u8")}), op(ScalarOp::Gt, {state("x"), lit(I(6))}),
                   "Stop [U64(7), U64(7)]"});
  cases.push_back({"visit fails", op(ScalarOp::Plus, {state("a"), lit(I(1))}), state("a"), lit(B(true)),
                   "error: expected boolean expression, got U64(8)"});
  cases.push_back({"next_state fails", lit(B(true)), op(ScalarOp::Modulus, {state("a"), payload(2, "u8")}),
                   lit(B(true)), "error: modulus by zero"});
  // The string is a valid result, not an error, so starting over has to end in a normal
  // transition.
  cases.push_back({"next_state is a string", lit(B(true)), op(ScalarOp::CastStr, {state("a")}),
                   op(ScalarOp::IsNull, {state("a")}), "Continue [U64(7), Str(\"7\")]"});
  // visit and next_state have already succeeded when stop turns out not to be a condition.
  // Starting over is still possible here because the old state has not been changed.
  cases.push_back({"stop fails", lit(B(true)), payload(2, "u8"), state("a"),
                   "error: expected boolean expression, got U64(7)"});
  // x becomes Null, and Null does not stop. Had stop read the old x, a U64(0), the outcome would
  // be an error about a boolean.
  cases.push_back({"stop reads the new Null", lit(B(true)), payload(1, "u8"), state("x"), "Continue [U64(7), Null]"});
  for (Case& test_case : cases) {
    SCOPED_TRACE(test_case.name);
    const BoundKernel kernel = bind_kernel(*graph, std::move(test_case.visit), {{"x", std::move(test_case.next)}},
                                           std::move(test_case.stop), {{"a", U(7)}, {"x", U(0)}});
    StateVec next;
    const Result<Verdict> verdict = kernel.step(*graph, kernel.initial_state, 1, 2, 1, next);
    EXPECT_EQ(outcome_text(verdict, next), test_case.expected);
    size_t compared = 0;
    // The fixed text covers edge 1 alone. The same kernel is then compared on all edges, where
    // other cells lead to other outcomes; the remainder, for one, fails only where the edge's u8
    // is 0.
    expect_same_steps(*graph, kernel, kernel.initial_state, test_case.name, compared);
  }
}

TEST(CompiledKernel, ErrorsAreTheReferencesErrors) {
  // The first failing argument decides, in the order the general evaluator
  // evaluates; each case checks the message and that the reference agrees.
  const std::unique_ptr<graph::Graph> graph = payload_graph(false);
  struct Case {
    E visit;
    std::string expected;
  };
  std::vector<Case> cases;
  // The division fails on Null with this message, while a sum given a boolean says "expected
  // integer", as the next case shows. The arguments are therefore evaluated before the sum checks
  // the kinds of its operands.
  cases.push_back({op(ScalarOp::Plus, {lit(B(true)), op(ScalarOp::Divide, {lit(N()), lit(I(1))})}),
                   "expected number"});
  cases.push_back({op(ScalarOp::Gt, {op(ScalarOp::Plus, {state("a"), lit(B(true))}), lit(I(0))}),
                   "expected integer"});
  cases.push_back({op(ScalarOp::Lt, {payload(2, "f64"), lit(I(1))}), "cannot compare values"});  // NaN at edge 2
  // The sum itself is fine and fails only when used as the condition, so the message reports the
  // computed U64(2), not the slot's I64(1).
  cases.push_back({op(ScalarOp::Plus, {state("a"), lit(I(1))}), "expected boolean expression, got U64(2)"});
  cases.push_back({op(ScalarOp::BitAnd, {lit(I(-1)), lit(U(1))}), "expected unsigned integer"});
  cases.push_back({op(ScalarOp::MaskIfAny, {lit(U(1)), lit(U(1)), op(ScalarOp::Modulus, {lit(I(1)), lit(I(0))})}),
                   "modulus by zero"});
  // True does not decide an And, so the second argument is needed and found missing. Arguments are
  // numbered from 0.
  cases.push_back({op(ScalarOp::And, {lit(B(true))}), "missing scalar op argument 1"});
  cases.push_back({when(lit(I(1)), lit(B(true)), lit(B(false))), "expected boolean expression, got I64(1)"});
  for (Case& test_case : cases) {
    SCOPED_TRACE(test_case.expected);
    const BoundKernel kernel = bind_kernel(*graph, std::move(test_case.visit), {}, lit(B(true)), {{"a", I(1)}});
    StateVec next;
    // Edge 2 leads from row 2 to row 3 and is used because f64 is NaN at row 2; the other cases
    // read no payload at all.
    EXPECT_ERROR(kernel.step(*graph, kernel.initial_state, 2, 3, 2, next), test_case.expected);
    EXPECT_ERROR(kernel.reference_step(*graph, kernel.initial_state, 2, 3, 2, next), test_case.expected);
  }
}

TEST(CompiledKernel, ListAndStringSlotsMixWithPlainSlots) {
  const std::unique_ptr<graph::Graph> graph = payload_graph(false);
  // path collects the target IDs; cost is plain; name is a string slot.
  const BoundKernel kernel = bind_kernel(
      *graph,
      op(ScalarOp::Not, {list(ListOpKind::Contains, {state("path"), col(ColumnRef::dest_id())})}),
      {{"path", list(ListOpKind::Concat, {state("path"), col(ColumnRef::dest_id())})},
       {"cost", op(ScalarOp::Plus, {state("cost"), payload(2, "u16")})},
       {"name", state("name")}},
      op(ScalarOp::GtEq, {list(ListOpKind::Length, {state("path")}), lit(I(3))}),
      {{"path", L({U(10)})}, {"cost", U(0)}, {"name", S("walk")}});
  // Makes sure the test is on the intended path: a single list or string slot is enough to make
  // the state not plain.
  EXPECT_FALSE(kernel.initial_state.all_plain());
  StateVec state = kernel.initial_state;
  // Edge 2 is left out because its u16 is null, while the expected cost is a number. The edges
  // need not form a connected walk, since a step takes whatever rows it is given.
  for (const uint32_t edge : {0u, 1u, 3u}) {
    StateVec compiled_next;
    StateVec reference_next;
    const auto [from, to] = kEdges[edge];
    const Result<Verdict> compiled = kernel.step(*graph, state, from, to, edge, compiled_next);
    const Result<Verdict> reference = kernel.reference_step(*graph, state, from, to, edge, reference_next);
    // Fatal, because the next step starts from this result. The verdict is compared but not
    // obeyed: stop holds from the second edge on, when path has three IDs, and the walk still
    // takes the third.
    ASSERT_EQ(outcome_text(compiled, compiled_next), outcome_text(reference, reference_next));
    state = compiled_next;
  }
  // Slots are in name order: cost, name, path. The cost is 1 + 0 + 65535, one more than a u16 can
  // hold, so the addition must not stay in the column's own width.
  EXPECT_EQ(state_text(state), R"([U64(65536), Str("walk"), List([U64(10), U64(11), U64(12), U64(14)])])");
}

// Random expression trees over the payload columns, state slots (a and b
// start plain, s as a string, l as a list; n only in next_state; zz
// unknown) and literals of every kind, with list aggregates, per-element
// evaluation and struct updates among them.
class TreeGenerator {
 public:
  // All choices come from this one engine, so a seed reported by a failing comparison builds the
  // same kernel again in the same build. Another standard library or compiler may give a different
  // one, as the distributions and the order of evaluating arguments are not fixed by the language.
  explicit TreeGenerator(uint64_t seed) : random_(seed) {}

  // Depth limits the recursion: at 0 only a leaf is possible, and higher up a leaf comes three
  // times in ten, so trees vary in size. No kinds are checked, so many trees fail when evaluated,
  // and those errors are compared like any other outcome.
  E tree(int depth) {
    if (depth <= 0 || chance(0.3)) return leaf();
    // The bands of pick are shares in percent: 65 scalar operations, 10 conditionals, 7 aliases, 6
    // string predicates, 7 list operations and 5 struct accesses.
    const int pick = below(100);
    if (pick < 65) return scalar(depth);
    if (pick < 75) return when(tree(depth - 1), tree(depth - 1), tree(depth - 1));
    if (pick < 82) return alias(tree(depth - 1));
    if (pick < 88) return str(static_cast<StringOp>(below(3)), {tree(depth - 1), leaf()});
    if (pick < 95) return list_tree(depth);
    // Struct values appear inside a field access, so that they usually yield something a
    // surrounding scalar operation can work on.
    if (chance(0.5)) return structure(StructOpKind::FieldByName, {"x"}, {payload(below(3), "st")});
    // A field of a struct updated with a computed field.
    return structure(StructOpKind::FieldByName, {chance(0.5) ? "x" : "y"},
                     {structure(StructOpKind::WithFields, {"y"}, {payload(below(3), "st"), tree(depth - 1)})});
  }

  // A list operation on a list slot or column; its value is often plain.
  E list_tree(int depth) {
    E source = chance(0.5) ? state("l") : payload(below(3), "l");
    static const ListOpKind whole[] = {ListOpKind::Length, ListOpKind::Sum,     ListOpKind::Min,
                                       ListOpKind::Max,    ListOpKind::Median,  ListOpKind::Mean,
                                       ListOpKind::ArgMax, ListOpKind::NUnique, ListOpKind::Sort};
    static const ListOpKind with_item[] = {ListOpKind::Contains, ListOpKind::Get, ListOpKind::Concat,
                                           ListOpKind::CountMatches};
    // Fifteen equally likely outcomes: 0 to 8 pick an operation on the list alone, 9 to 12 one
    // with an item, 13 the sum of an evaluated list and 14 the length of a filtered one. The
    // bounds come from the array sizes, so an added operation is picked up by itself.
    const size_t pick = below(std::size(whole) + std::size(with_item) + 2);
    if (pick < std::size(whole)) return list(whole[pick], {std::move(source)});
    if (pick < std::size(whole) + std::size(with_item)) {
      return list(with_item[pick - std::size(whole)], {std::move(source), tree(depth - 1)});
    }
    // Per-element evaluation, over an element expression that may fail.
    if (pick == std::size(whole) + std::size(with_item)) {
      // element() is valid only inside a per-element evaluation, so it is generated here and in
      // the filter below and never as a free leaf. The sum around it turns the list back into a
      // single value.
      return list(ListOpKind::Sum,
                  {list(ListOpKind::Eval, {std::move(source), op(ScalarOp::Multiply, {element(), tree(depth - 1)})})});
    }
    return list(ListOpKind::Length,
                {list(ListOpKind::Filter, {std::move(source), op(ScalarOp::Gt, {element(), tree(depth - 1)})})});
  }

  E leaf() {
    // Shares in percent: 40 payload columns, 5 IDs, 20 state slots and 35 literals.
    const int pick = below(100);
    if (pick < 40) {
      static const std::vector<std::string> all = [] {
        std::vector<std::string> names = kPlainColumns;
        names.insert(names.end(), kStringColumns.begin(), kStringColumns.end());
        names.insert(names.end(), kNestedColumns.begin(), kNestedColumns.end());
        return names;
      }();
      // Plain columns twice as often.
      const std::string& name = chance(0.6) ? kPlainColumns[below(kPlainColumns.size())] : all[below(all.size())];
      return payload(below(3), name);
    }
    if (pick < 45) {
      static const ColumnRef ids[] = {ColumnRef::src_id(), ColumnRef::dest_id(), ColumnRef::edge_id()};
      return col(ids[below(3)]);
    }
    if (pick < 65) {
      // Repeating a and b gives each a quarter of the draws, against an eighth for the others.
      // More reads of the same slot mean more expressions that depend on the state.
      static const char* slots[] = {"a", "a", "b", "b", "s", "l", "n", "zz"};
      return state(slots[below(8)]);
    }
    return lit(literal());
  }

  Value literal() {
    // The edges of each kind: the extreme integers, 2^63, which no I64 can hold, negative zero,
    // NaN, infinity and the empty string. Small integers are there too, so that many operations
    // succeed.
    const Value pool[] = {N(),       B(true),    B(false),    I(0),       I(1),         I(-1),   I(12),
                          I(kI64Min), I(kI64Max), U(0),        U(3),       U(kU64Max),   U(uint64_t{1} << 63),
                          F(0.5),    F(-0.0),    F(kNaN),     F(kInf),    F(3.0),       F(1e300), S("ab"),
                          S(""),     L({I(1), I(2)})};
    return pool[below(std::size(pool))];
  }

  bool chance(double probability) { return std::uniform_real_distribution<double>(0, 1)(random_) < probability; }
  // The bound must be at least 1. For 0 the subtraction would wrap to the largest size_t and the
  // result would be an index far outside any table.
  size_t below(size_t bound) { return std::uniform_int_distribution<size_t>(0, bound - 1)(random_); }

 private:
  E scalar(int depth) {
    // The cast depends on ScalarOp having at least 25 consecutive enumerators from 0. An operation
    // added beyond that is not generated until this number is raised.
    const auto scalar_op = static_cast<ScalarOp>(below(25));
    size_t arity = 2;
    // Reads the arity from the order of the enumerators: those up to CastStr and those from Not on
    // take one argument. Reordering ScalarOp would hand operations the wrong number of arguments
    // and turn most kernels into mere error cases.
    if (scalar_op <= ScalarOp::CastStr || scalar_op >= ScalarOp::Not) arity = 1;
    // Comes after the line above so that it overrides whatever that one chose.
    if (scalar_op == ScalarOp::MaskIfAny) arity = 3;
    if (chance(0.05)) arity = below(4);  // a wrong number of arguments now and then
    std::vector<E> args;
    for (size_t position = 0; position < arity; ++position) args.push_back(tree(depth - 1));
    return op(scalar_op, std::move(args));
  }

  std::mt19937_64 random_;
};

// A subtree of `tree` chosen at random (the tree itself at times).
E some_subtree(const E& tree, TreeGenerator& generator) {
  // Walks down by pointer and copies only the subtree it ends on, so the tree passed in must stay
  // alive during the walk. With four chances in ten it stops at once and returns the whole tree.
  const E* at = &tree;
  while (generator.chance(0.6)) {
    const std::vector<E>* args = nullptr;
    // Only scalar and string operations are entered. A conditional, an alias, a list or struct
    // operation and a leaf end the walk, and are then returned whole.
    if (const auto* scalar = at->as<E::Scalar>()) args = &scalar->args;
    if (const auto* string = at->as<E::Str>()) args = &string->args;
    if (args == nullptr || args->empty()) break;
    at = &(*args)[generator.below(args->size())];
  }
  return *at;
}

// Covers the combinations that no table lists. Everything about a kernel follows from its seed,
// and the seed is in the trace of each comparison.
TEST(CompiledKernel, RandomKernelsMatchTheReference) {
  const std::unique_ptr<graph::Graph> graphs[] = {payload_graph(false), payload_graph(true)};
  const std::vector<Value> state_values = {U(5), I(-7), F(kNaN), N(), B(false), S("x"), L({})};
  size_t compared = 0;
  size_t typed_kernels = 0;
  for (uint64_t seed = 0; seed < 1500; ++seed) {
    TreeGenerator generator(seed);
    E visit = generator.tree(3);
    std::vector<NamedExpr> next_state;
    static const char* targets[] = {"a", "b", "s", "l", "n"};
    // One to three entries for five names, so two entries may write the same slot and the rule
    // that the later one wins is exercised as well.
    const size_t entries = generator.below(3) + 1;
    for (size_t entry = 0; entry < entries; ++entry) {
      // Often a subtree of visit, as such or inside another operation.
      E value = generator.chance(0.5) ? some_subtree(visit, generator) : generator.tree(3);
      // Wrapping a subtree of visit in a sum makes it shared at a lower level, not as the whole
      // value of an entry.
      if (generator.chance(0.3)) value = op(ScalarOp::Plus, {std::move(value), generator.leaf()});
      next_state.emplace_back(targets[generator.below(5)], std::move(value));
    }
    E stop = generator.tree(2);
    std::vector<NamedValue> initial;
    initial.reserve(4);
    // The literal may also be a string or a list, so a and b do not always begin as plain slots.
    initial.emplace_back("a", generator.literal());
    initial.emplace_back("b", generator.literal());
    // In the other half s and l have no initial value. They then start as Null if next_state
    // writes them, and otherwise have no slot at all.
    if (generator.chance(0.5)) {
      initial.emplace_back("s", S("ab"));
      initial.emplace_back("l", L({I(1), I(2)}));
    }
    // Even seeds use the integer IDs and odd seeds the string IDs, which puts ID columns of both
    // types through the same shapes.
    const graph::Graph& graph = *graphs[seed % 2];
    const BoundKernel kernel = bind_kernel(graph, visit, next_state, stop, initial);
    // Counts the kernels whose visit and next_state are typed throughout; stop is not considered.
    if (kernel.compiled->before_edge().general_nodes() == 0) ++typed_kernels;
    for (const StateVec& from : states_for(kernel, state_values)) {
      expect_same_steps(graph, kernel, from, "seed " + std::to_string(seed), compared);
    }
  }
  // 1,500 seeds, 8 states (the initial one and 7 changed ones) and 8 edges give 96,000
  // comparisons.
  EXPECT_GT(compared, 50000u);
  EXPECT_GT(typed_kernels, 150u);  // the generator exercises typed code, not only the fallback
}

}  // namespace
}  // namespace korvane::dsl::compiled
