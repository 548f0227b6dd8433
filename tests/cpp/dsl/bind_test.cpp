// Binding expression kernels to a graph (state slots, the column mapping,
// binding errors and their order, the initial state) and the kernel's
// transition: visit on the old state, next_state all on the old state, stop
// on the new one. Kernels are compiled from Polars expression JSON.
#include "korvane/dsl/bind.hpp"

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "arrow_tables.hpp"
#include "korvane_test.hpp"
#include "polars_text.hpp"
#include "value_shorthand.hpp"

namespace korvane::dsl::bind {
namespace {

using namespace korvane::test_tables;
using namespace korvane::polars_text;
using namespace value_shorthand;
using Verdict = BoundKernel::Verdict;
using Kind = BoundColumn::Kind;

// A kernel that does not compile throws instead of using a fatal assertion, because those need a
// void function and this one returns a value. The exception carries the compile error's text, so
// the failing test shows it.
DslKernel compile(const std::string& visit, std::vector<NamedJson> next_state, const std::string& stop,
                  std::vector<NamedValue> initial_state = {}) {
  Result<DslKernel> kernel =
      DslKernel::from_polars_json(visit, std::move(next_state), stop, std::move(initial_state));
  if (!kernel.ok()) throw std::runtime_error(kernel.error().to_string());
  return std::move(kernel).value();
}

// Slots are printed in slot order through debug(), which names the kind as well as the number. An
// I64(1) that should be a U64(1) therefore fails a text comparison, and the tests rely on that.
std::string state_text(std::span<const StateValue> state) {
  std::string text = "[";
  for (size_t slot = 0; slot < state.size(); ++slot) {
    if (slot > 0) text += ", ";
    text += state[slot].value().debug();
  }
  return text + "]";
}

// The switch has no default, so the "?" after it is reached just for a value that is none of the
// three verdicts.
const char* verdict_text(Verdict verdict) {
  switch (verdict) {
    case Verdict::Reject: return "Reject";
    case Verdict::Continue: return "Continue";
    case Verdict::Stop: return "Stop";
  }
  return "?";
}

// Nodes 10, 20, 30 with payload columns kind (string), src (a node column
// that happens to be named src) and d (Date32, unsupported); edges
// 100: 10 -> 20 and 101: 20 -> 30 with payload w (int64).
class BindTest : public ::testing::Test {
 protected:
  // A fresh graph is built for each test. The Date32 column is accepted here and fails only when
  // an expression binds to it, so it does no harm to the tests that never name it.
  void SetUp() override {
    Result<graph::Graph> built = graph::Graph::from_tables(
        nodes_u64({10, 20, 30}, {column("kind", str_array({"a", "b", "c"})), column("src", i64_array({1, 2, 3})),
                                 column("d", json_array(arrow::date32(), "[1, 2, 3]"))}),
        edges_u64({{100, 10, 20}, {101, 20, 30}}, {column("w", i64_array({5, 7}))}));
    if (!built.ok()) throw std::runtime_error(built.error().to_string());
    graph_ = std::make_unique<graph::Graph>(std::move(built).value());
  }

  // Throws on a binding error, so tests that expect one call BoundKernel::bind or bind_column
  // directly. The kernel is taken by value and moved in, since binding consumes it.
  BoundKernel bind(DslKernel kernel) const {
    Result<BoundKernel> bound = BoundKernel::bind(*graph_, std::move(kernel));
    if (!bound.ok()) throw std::runtime_error(bound.error().to_string());
    return std::move(bound).value();
  }

  // One transition over edge 0 (row 0 -> row 1): the verdict and the new
  // state, or the error.
  std::string step_text(const BoundKernel& kernel, StateVec& state) const {
    // The new state goes into a vector of its own, apart from the old state that the step is still
    // reading.
    StateVec next;
    const Result<Verdict> verdict = kernel.step(*graph_, state, 0, 1, 0, next);
    if (!verdict.ok()) return "error: " + verdict.error().to_string();
    // Returns before the assignment below: after a rejected edge the caller's state stays as it
    // was, and whatever next holds is not looked at.
    if (*verdict == Verdict::Reject) return "Reject";
    // Writing the result back lets a test call step_text repeatedly and walk the state forward, as
    // the swap and count kernels do.
    state = next;
    return std::string(verdict_text(*verdict)) + " " + state_text(next);
  }

  std::unique_ptr<graph::Graph> graph_;
};

// Slot numbers are positions in the sorted union of the initial state's names and next_state's
// targets, so the order in which a kernel lists its names does not matter.
TEST_F(BindTest, StateNamesAreSortedByteWiseWithoutRepeats) {
  const BoundKernel kernel = bind(compile(lit_bool(true), {{"c", lit_int(1)}}, lit_bool(false),
                                          {{"b", I(1)}, {"a", I(2)}}));
  EXPECT_EQ(kernel.state_names, (std::vector<std::string>{"a", "b", "c"}));
  // c is named by next_state alone and has no initial value, so its slot starts as Null. The
  // values follow their names: b was given first but lands in slot 1.
  EXPECT_EQ(state_text(kernel.initial_state), "[I64(2), I64(1), Null]");
  ASSERT_EQ(kernel.next_state.size(), 1u);
  // An entry's first member is the slot it writes: c sorts after a and b, hence 2.
  EXPECT_EQ(kernel.next_state[0].first, 2u);

  // Upper case before lower case, multi-byte UTF-8 after ASCII; a name in
  // both parts (and twice in next_state) takes one slot.
  const BoundKernel mixed = bind(compile(lit_bool(true),
                                         {{"a", lit_int(1)}, {"Z", lit_int(2)}, {"\xc3\xa9", lit_int(3)}, {"a", lit_int(4)}},
                                         lit_bool(false), {{"a", I(5)}, {"z", I(6)}}));
  // By first byte: Z is 0x5A, a is 0x61, z is 0x7A and the two-byte character starts with 0xC3.
  EXPECT_EQ(mixed.state_names, (std::vector<std::string>{"Z", "a", "z", "\xc3\xa9"}));
  EXPECT_EQ(state_text(mixed.initial_state), "[Null, I64(5), I64(6), Null]");
  std::vector<size_t> slots;
  for (const auto& entry : mixed.next_state) slots.push_back(entry.first);
  // The entries keep the order they were written in, and the repeated a is not merged: a, Z, the
  // two-byte name and a again map to slots 1, 0, 3, 1. The transition needs both entries, since
  // the later one has to win.
  EXPECT_EQ(slots, (std::vector<size_t>{1, 0, 3, 1}));
}

// Lists and structs sit behind shared storage while a plain integer stays inline in the slot. The
// integer is placed between the two so that each slot is seen to choose for itself.
TEST_F(BindTest, InitialListsAndStructsAreShared) {
  const BoundKernel kernel = bind(compile(lit_bool(true), {}, lit_bool(false),
                                          {{"l", Value::list({I(1)})}, {"n", I(1)}, {"s", Value::structure({{"f", I(2)}})}}));
  ASSERT_EQ(kernel.initial_state.size(), 3u);
  EXPECT_TRUE(kernel.initial_state[0].is_shared());
  EXPECT_TRUE(kernel.initial_state[1].is_inline());
  EXPECT_TRUE(kernel.initial_state[2].is_shared());
  EXPECT_EQ(state_text(kernel.initial_state), "[List([I64(1)]), I64(1), Struct([(\"f\", I64(2))])]");
}

// With no slots the old and new states are both empty vectors, and the transition must still reach
// its verdict.
TEST_F(BindTest, KernelWithoutStateHasNoSlots) {
  const BoundKernel kernel = bind(compile(lit_bool(true), {}, lit_bool(true)));
  EXPECT_TRUE(kernel.state_names.empty());
  EXPECT_TRUE(kernel.initial_state.empty());
  StateVec state;
  EXPECT_EQ(step_text(kernel, state), "Stop []");
}

// The slot names are passed in directly, without a kernel, so a state column's slot is simply its
// index in this list: count is 0 and x is 1. The list is already sorted, as a bound kernel's would
// be.
TEST_F(BindTest, ColumnMapping) {
  const std::vector<std::string> names{"count", "x"};
  struct Case {
    ColumnRef column;
    Kind kind;
    std::optional<size_t> slot = std::nullopt;
  };
  // The names id, src and dest are special by scope. On the edge side all three mean IDs, while on
  // the node side only id does, so src there finds the payload column of that name.
  const Case cases[] = {
      {ColumnRef::src_id(), Kind::SrcId},
      {ColumnRef::dest_id(), Kind::DestId},
      {ColumnRef::edge_id(), Kind::EdgeId},
      {ColumnRef::src("id"), Kind::SrcId},
      {ColumnRef::dest("id"), Kind::DestId},
      {ColumnRef::edge("id"), Kind::EdgeId},
      {ColumnRef::edge("src"), Kind::SrcId},
      {ColumnRef::edge("dest"), Kind::DestId},
      {ColumnRef::src("kind"), Kind::Src},
      {ColumnRef::src("src"), Kind::Src},  // a node payload column, not the source ID
      {ColumnRef::dest("src"), Kind::Dest},
      {ColumnRef::dest("kind"), Kind::Dest},
      {ColumnRef::edge("w"), Kind::Edge},
      {ColumnRef::state("count"), Kind::State, 0},
      {ColumnRef::state("x"), Kind::State, 1},
      {ColumnRef::state("z"), Kind::UnknownState},
      {ColumnRef::state("X"), Kind::UnknownState},  // names compare exactly
  };
  for (const Case& test_case : cases) {
    SCOPED_TRACE(std::to_string(static_cast<int>(test_case.column.kind)) + " " + test_case.column.name);
    ASSERT_OK_AND_ASSIGN(const BoundColumn bound, bind_column(*graph_, names, test_case.column));
    EXPECT_EQ(bound.kind(), test_case.kind);
    // Only the rows for known state names set a slot; the other kinds have none to compare.
    if (test_case.slot.has_value()) {
      EXPECT_EQ(bound.as<BoundColumn::State>()->slot, *test_case.slot);
    }
  }
}

TEST_F(BindTest, PayloadColumnsAreNotedForPrefetching) {
  // edge.w twice, dest.kind and src.kind: three cells per edge; IDs and
  // state slots are not payload cells.
  const BoundKernel kernel = bind(compile(
      binary(binary(col("edge.w"), "Gt", lit_int(0)), "And", binary(col("dest.kind"), "Eq", col("src.kind"))),
      {{"n", binary(col("state.n"), "Plus", col("edge.w"))}, {"id", col("edge.id")}},
      binary(col("src.id"), "Eq", col("dest.id"))));
  // edge.w is used in visit and again in next_state but counts once, so a repeated column costs no
  // second hint.
  EXPECT_EQ(kernel.prefetch.size(), 3u);
  kernel.prefetch.touch(0, 1, 0);  // a hint: reads nothing

  // Neither column here is a payload cell: state.go names no slot of this kernel, and edge.src is
  // the source node's ID.
  const BoundKernel without_payloads = bind(compile(col("state.go"), {}, binary(col("edge.src"), "Eq", lit_int(10))));
  EXPECT_EQ(without_payloads.prefetch.size(), 0u);
}

TEST_F(BindTest, ReaderErrorsAreReturnedUnchanged) {
  struct Case {
    ColumnRef column;
    std::string message;
  };
  // Each lookup stays on its own side of the graph and compares names exactly. w exists on edges
  // and kind on nodes, yet both are missing from the other side, and Id is not taken for id.
  const Case cases[] = {
      {ColumnRef::src("nope"), "column \"nope\" is missing"},
      {ColumnRef::dest("w"), "column \"w\" is missing"},  // an edge column, asked on the node side
      {ColumnRef::edge("kind"), "column \"kind\" is missing"},
      {ColumnRef::edge("Id"), "column \"Id\" is missing"},
      {ColumnRef::src("d"), "unsupported DSL column type for \"d\": Date32"},
  };
  for (const Case& test_case : cases) {
    SCOPED_TRACE(test_case.message);
    EXPECT_ERROR(bind_column(*graph_, {}, test_case.column), test_case.message);
  }
}

// Apart from the alias case, each kernel names several missing columns under different names, so
// the name in the message shows which part was bound first. The order is visit, next_state entry
// by entry, then stop, and within an expression its arguments from first to last.
TEST_F(BindTest, FirstBindingErrorWins) {
  struct Case {
    std::string name;
    std::string visit;
    std::vector<NamedJson> next_state;
    std::string stop;
    std::string missing;
  };
  const std::vector<Case> cases = {
      {"visit before stop", binary(col("src.n1"), "Gt", lit_int(0)), {}, col("edge.e1"), "n1"},
      {"visit before next_state", col("dest.n2"), {{"a", col("edge.e2")}}, lit_bool(true), "n2"},
      {"next_state in order", lit_bool(true), {{"b", lit_int(1)}, {"a", col("edge.e3")}, {"c", col("edge.e4")}},
       col("edge.e5"), "e3"},
      {"next_state before stop", lit_bool(true), {{"a", col("src.e6")}}, col("edge.e7"), "e6"},
      {"conditional: predicate first", when(col("src.p1"), col("src.p2"), col("src.p3")), {}, lit_bool(true), "p1"},
      {"conditional: truthy before falsy", when(lit_bool(true), col("src.p2"), col("src.p3")), {}, lit_bool(true),
       "p2"},
      {"arguments in order", binary(col("edge.q1"), "Plus", col("edge.q2")), {}, lit_bool(true), "q1"},
      {"alias", alias(col("edge.r1"), "r"), {}, lit_bool(true), "r1"},
  };
  for (const Case& test_case : cases) {
    SCOPED_TRACE(test_case.name);
    EXPECT_ERROR(BoundKernel::bind(*graph_, compile(test_case.visit, test_case.next_state, test_case.stop)),
                 "column \"" + test_case.missing + "\" is missing");
  }
}

// A state name without a slot is no binding error. Here z reads as Null, Null equals Null so visit
// passes, and y, which held 1, takes the Null.
TEST_F(BindTest, UnknownStateReadsNull) {
  const BoundKernel kernel =
      bind(compile(binary(col("state.z"), "Eq", lit_null()), {{"y", col("state.z")}}, lit_bool(false), {{"y", I(1)}}));
  StateVec state = kernel.initial_state;
  EXPECT_EQ(step_text(kernel, state), "Continue [Null]");
}

TEST_F(BindTest, VisitAndStopVerdicts) {
  struct Case {
    std::string visit, stop, expected;
  };
  // next_state is empty in these cases, so n is carried over and shows as I64(0) whenever the edge
  // passes. The rejecting cases have a stop that is true, which shows that a rejected edge never
  // turns into a stop.
  const Case cases[] = {
      {lit_bool(true), lit_bool(false), "Continue [I64(0)]"},
      {lit_bool(true), lit_bool(true), "Stop [I64(0)]"},
      {lit_bool(true), lit_null(), "Continue [I64(0)]"},  // Null does not stop
      {lit_bool(false), lit_bool(true), "Reject"},
      {lit_null(), lit_bool(true), "Reject"},  // Null does not pass
      {lit_int(1), lit_bool(true), "error: expected boolean expression, got I64(1)"},
      {lit_bool(true), lit_str("x"), "error: expected boolean expression, got Str(\"x\")"},
      {element(), lit_bool(true), "error: pl.element() is only valid inside list.eval/list.filter"},
      {lit_bool(true), element(), "error: pl.element() is only valid inside list.eval/list.filter"},
      // Column reads at the edge's rows: edge 100 leads from node 10 to node 20.
      {binary(col("edge.src"), "Eq", col("src.id")), binary(col("edge.dest"), "Eq", col("dest.id")),
       "Stop [I64(0)]"},
      {binary(col("edge.id"), "Eq", lit_int(100)), binary(col("dest.kind"), "Eq", lit_str("b")), "Stop [I64(0)]"},
      {binary(col("src.kind"), "Eq", lit_str("b")), lit_bool(true), "Reject"},
  };
  // The kernel is compiled and bound before the step, both by helpers that throw, so the expected
  // errors can come only from evaluating the transition.
  for (const Case& test_case : cases) {
    SCOPED_TRACE(test_case.visit + " / " + test_case.stop);
    const BoundKernel kernel = bind(compile(test_case.visit, {}, test_case.stop, {{"n", I(0)}}));
    StateVec state = kernel.initial_state;
    EXPECT_EQ(step_text(kernel, state), test_case.expected);
  }
}

TEST_F(BindTest, NextStateReadsTheOldStateAndStopTheNewOne) {
  // The two slots swap on every edge.
  const BoundKernel swap =
      bind(compile(lit_bool(true), {{"x", col("state.y")}, {"y", col("state.x")}}, lit_bool(false),
                   {{"x", I(1)}, {"y", I(2)}}));
  StateVec state = swap.initial_state;
  // Were y to read the x just written, both slots would end up as 2. The second step restores the
  // first arrangement.
  EXPECT_EQ(step_text(swap, state), "Continue [I64(2), I64(1)]");
  EXPECT_EQ(step_text(swap, state), "Continue [I64(1), I64(2)]");

  // stop sees the incremented count: the third edge stops.
  const BoundKernel count =
      bind(compile(binary(col("state.count"), "Lt", lit_int(10)),
                   {{"count", binary(col("state.count"), "Plus", lit_int(1))}},
                   binary(col("state.count"), "GtEq", lit_int(3)), {{"count", I(0)}}));
  state = count.initial_state;
  // The count starts as I64(0) but the sum comes back as U64, so the kind changes on the first
  // edge.
  EXPECT_EQ(step_text(count, state), "Continue [U64(1)]");
  EXPECT_EQ(step_text(count, state), "Continue [U64(2)]");
  // The old count is 2 on this edge and the new one 3. A stop that read the old state would hold
  // one edge later.
  EXPECT_EQ(step_text(count, state), "Stop [U64(3)]");
}

TEST_F(BindTest, NextStateSlots) {
  // A later entry for the same slot wins; slots without an entry keep their
  // value; names only next_state defines start as Null; edge payloads are
  // read at the edge's row.
  const BoundKernel kernel = bind(compile(
      lit_bool(true),
      {{"total", binary(col("state.total"), "Plus", col("edge.w"))}, {"x", lit_int(1)}, {"x", col("state.x")},
       {"fresh", binary(col("state.fresh"), "Eq", lit_null())}},
      lit_bool(false), {{"keep", I(9)}, {"total", I(0)}, {"x", I(4)}}));
  EXPECT_EQ(kernel.state_names, (std::vector<std::string>{"fresh", "keep", "total", "x"}));
  StateVec state = kernel.initial_state;
  // fresh starts as Null, so its comparison with Null is true. The first entry for x computes 1,
  // but the second reads the old 4 and wins; reading the new state would have given 1.
  EXPECT_EQ(step_text(kernel, state), "Continue [Bool(true), I64(9), U64(5), I64(4)]");
  // fresh now holds true, which is not Null. Edge 0 is stepped again, so total grows by the same
  // 5.
  EXPECT_EQ(step_text(kernel, state), "Continue [Bool(false), I64(9), U64(10), I64(4)]");
}

// The entries for a and b succeed before c fails on subtracting from a string. Their values are
// not returned, and stop, which is true, gives no verdict.
TEST_F(BindTest, NextStateErrorEndsTheTransition) {
  const BoundKernel kernel = bind(compile(lit_bool(true), {{"a", lit_int(1)}, {"b", col("state.a")},
                                                           {"c", binary(lit_str("x"), "Minus", lit_int(1))}},
                                          lit_bool(true)));
  StateVec state = kernel.initial_state;
  EXPECT_EQ(step_text(kernel, state), "error: expected integer");
}

// A stand-in for the engine's edge context and transition type, to check
// that `transition` maps the verdicts and hands the new state over.
struct TestCtx {
  // The context holds references, so the graph and the state passed in must outlive the call to
  // transition. The three numbers are rows, not IDs.
  const graph::Graph& graph;
  const StateVec& state;
  uint32_t from;
  uint32_t to;
  uint32_t edge;
};

// The factories record which of them was called and take the state by value, so a test can inspect
// what was handed over. A rejection carries an empty state.
struct TestTransition {
  std::string outcome;
  StateVec carried;
  static TestTransition reject() { return {"Reject", {}}; }
  static TestTransition next(StateVec state) { return {"Continue", std::move(state)}; }
  static TestTransition stop(StateVec state) { return {"Stop", std::move(state)}; }
  StateVec& state() { return carried; }
};

}  // namespace

// A specialization has to be declared in a namespace that encloses its template, so the unnamed
// namespace is closed before it and reopened after. It must also come before the first call of
// transition with a TestCtx.
template <>
struct TransitionFor<TestCtx> {
  using type = TestTransition;
};

namespace {

TEST_F(BindTest, TransitionOverAnEdgeContext) {
  const BoundKernel kernel = bind(compile(binary(col("edge.w"), "Gt", lit_int(5)),
                                          {{"sum", binary(col("state.sum"), "Plus", col("edge.w"))}},
                                          binary(col("state.sum"), "GtEq", lit_int(12)), {{"sum", I(0)}}));
  StateVec state = kernel.initial_state;
  // Edge 0 (w 5) is rejected; edge 1 (w 7, row 1 -> row 2) continues, then stops.
  ASSERT_OK_AND_ASSIGN(TestTransition rejected, kernel.transition(TestCtx{*graph_, state, 0, 1, 0}));
  // w is 5 and visit asks for more than 5, so the edge just misses.
  EXPECT_EQ(rejected.outcome, "Reject");
  ASSERT_OK_AND_ASSIGN(TestTransition continued, kernel.transition(TestCtx{*graph_, state, 1, 2, 1}));
  EXPECT_EQ(continued.outcome + " " + state_text(continued.carried), "Continue [U64(7)]");
  // The walk goes on from the carried state: 7 plus 7 gives 14, which reaches the 12 that stop
  // asks for.
  ASSERT_OK_AND_ASSIGN(TestTransition stopped, kernel.transition(TestCtx{*graph_, continued.carried, 1, 2, 1}));
  EXPECT_EQ(stopped.outcome + " " + state_text(stopped.carried), "Stop [U64(14)]");
  EXPECT_EQ(state_text(state), "[I64(0)]");  // the context's state is left alone

  const BoundKernel failing = bind(compile(lit_int(1), {}, lit_bool(true)));
  // An evaluation error comes back through the Result, so the transition type needs no outcome for
  // it.
  EXPECT_ERROR(failing.transition(TestCtx{*graph_, state, 0, 1, 0}), "expected boolean expression, got I64(1)");
}

}  // namespace
}  // namespace korvane::dsl::bind
