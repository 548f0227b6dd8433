/*
 * Checks how a DslKernel is built from its four parts, where initial_state holds ready values and
 * the others come as JSON expression text, and how state values are stored and named. Compiled
 * expressions are compared through render(), so a test states a whole tree as one string. The
 * kernel tests cover the order of entries, the order in which errors are found and the
 * independence of copies. The state tests cover which values are shared, what a copied StateVec
 * has in common with its source, and how slots become named fields.
 */
#include "korvane/dsl/kernel.hpp"

#include <memory>
#include <string>
#include <vector>

#include "expr_render.hpp"
#include "korvane_test.hpp"

namespace korvane::dsl {
namespace {

using test::render;

constexpr const char* kVisit = R"({"BinaryExpr": {"left": {"Column": "edge.w"}, "op": "Gt",
                                   "right": {"Literal": {"Dyn": {"Int": 0}}}}})";
constexpr const char* kStop = R"({"Column": "dest.done"})";
// Well-formed JSON with the wrong type inside, so it gets past the JSON reader and fails when the
// expression is built. kNotJson fails in the reader, which gives a different message after the
// same prefix.
constexpr const char* kBadColumn = R"({"Column": 5})";
constexpr const char* kNotJson = "not json";

std::vector<std::string> names_of(const std::vector<NamedValue>& pairs) {
  std::vector<std::string> names;
  for (const auto& pair : pairs) names.push_back(pair.first);
  return names;
}

TEST(DslKernel, CompilesTheFourParts) {
  ASSERT_OK_AND_ASSIGN(
      DslKernel kernel,
      DslKernel::from_polars_json(
          kVisit,
          {{"total", R"({"BinaryExpr": {"left": {"Column": "state.total"}, "op": "Plus", "right": {"Column": "edge.w"}}})"},
           {"hops", R"({"Literal": {"Dyn": {"UInt": 1}}})"}},
          kStop, {{"total", Value::u64(0)}}));
  EXPECT_EQ(render(kernel.visit), R"(Scalar(Gt, [Column(Edge "w"), Literal(I64(0))]))");
  ASSERT_EQ(kernel.next_state.size(), 2u);
  // next_state keeps the given order; names need not match initial_state.
  EXPECT_EQ(kernel.next_state[0].first, "total");
  EXPECT_EQ(render(kernel.next_state[0].second), R"(Scalar(Plus, [Column(State "total"), Column(Edge "w")]))");
  EXPECT_EQ(kernel.next_state[1].first, "hops");
  // The Dyn literal keeps the kind named in the JSON: UInt gives U64 here, while Int gave I64 in
  // the visit expression.
  EXPECT_EQ(render(kernel.next_state[1].second), "Literal(U64(1))");
  EXPECT_EQ(render(kernel.stop), R"(Column(Dest "done"))");
  // hops has a next_state expression but no initial value, and the kernel still compiles.
  ASSERT_EQ(kernel.initial_state.size(), 1u);
  EXPECT_EQ(kernel.initial_state[0].second.debug(), "U64(0)");
}

TEST(DslKernel, EmptyStatesAndEmptyNamesAreAccepted) {
  ASSERT_OK_AND_ASSIGN(DslKernel kernel, DslKernel::from_polars_json(kVisit, {}, kStop, {}));
  EXPECT_TRUE(kernel.next_state.empty());
  EXPECT_TRUE(kernel.initial_state.empty());
  ASSERT_OK_AND_ASSIGN(DslKernel unnamed,
                       DslKernel::from_polars_json(kVisit, {{"", kStop}}, kStop, {{"", Value::null()}}));
  EXPECT_EQ(unnamed.next_state[0].first, "");
}

TEST(DslKernel, InitialStateIsSortedStablyByteWise) {
  ASSERT_OK_AND_ASSIGN(DslKernel kernel,
                       DslKernel::from_polars_json(kVisit, {}, kStop,
                                                   {{"b", Value::i64(1)},
                                                    {"a", Value::i64(2)},
                                                    {"\xc3\xa9", Value::i64(3)},  // é sorts after every ASCII name
                                                    {"ab", Value::i64(4)},
                                                    {"a", Value::i64(5)},
                                                    {"B", Value::i64(6)},
                                                    {"z", Value::i64(7)}}));
  // Names are ordered by their bytes: B (0x42) comes before a (0x61), a prefix such as a comes
  // before ab, and the lead byte 0xc3 comes after z (0x7a).
  EXPECT_EQ(names_of(kernel.initial_state),
            (std::vector<std::string>{"B", "a", "a", "ab", "b", "z", "\xc3\xa9"}));
  // The two pairs named a keep their given order.
  EXPECT_EQ(kernel.initial_state[1].second.debug(), "I64(2)");
  EXPECT_EQ(kernel.initial_state[2].second.debug(), "I64(5)");
}

TEST(DslKernel, FailuresCarryThePartAndAreFoundInOrder) {
  // The visit, next_state and stop texts are all bad here, yet the error names visit, so the visit
  // expression is compiled before the others.
  EXPECT_ERROR(DslKernel::from_polars_json(kBadColumn, {{"a", kNotJson}}, kNotJson, {}),
               "invalid visit expression: Column must be a string");
  EXPECT_ERROR(DslKernel::from_polars_json(kNotJson, {}, kStop, {}),
               "invalid visit expression: [json.exception.parse_error.101] parse error at line 1, column 2: syntax "
               "error while parsing value - invalid literal; last read: 'no'");
  // The first bad next_state entry is reported, without its name; a bad stop
  // is not reached.
  EXPECT_ERROR(DslKernel::from_polars_json(
                   kVisit, {{"a", kStop}, {"b", kBadColumn}, {"c", R"({"Column": "weight"})"}}, kBadColumn, {}),
               "invalid next_state expression: Column must be a string");
  // With visit and next_state good, the stop expression is reached. Its column has no scope before
  // a dot, which is an error of its own, apart from the type check on Column.
  EXPECT_ERROR(DslKernel::from_polars_json(kVisit, {{"a", kStop}}, R"({"Column": "weight"})", {}),
               R"(invalid stop expression: column "weight" must use scope.field)");
}

TEST(DslKernel, CopiesAreIndependent) {
  // Held by pointer so that the source can be destroyed while the copy is still in use.
  auto source = std::make_unique<DslKernel>();
  ASSERT_OK_AND_ASSIGN(*source, DslKernel::from_polars_json(R"({"Literal": {"Scalar": {"String": "abc"}}})",
                                                            {{"s", kStop}}, kStop, {{"s", Value::str("x")}}));
  const DslKernel copy = *source;
  const Value& original_literal = source->visit.as<Expr<ColumnRef>::Literal>()->value;
  const Value& copied_literal = copy.visit.as<Expr<ColumnRef>::Literal>()->value;
  // The copy holds its own literal node, but both nodes refer to the same text, so copying a
  // kernel does not duplicate strings.
  EXPECT_TRUE(original_literal.shared_str().same_text(copied_literal.shared_str()));
  source.reset();
  EXPECT_EQ(render(copy.visit), R"(Literal(Str("abc")))");
  EXPECT_EQ(render(copy.next_state[0].second), R"(Column(Dest "done"))");
  EXPECT_EQ(copy.initial_state[0].second.debug(), R"(Str("x"))");
}

// A string counts as a scalar here and is stored inline, although its text is itself shared. The
// loop also takes every scalar back out through to_value() to show that nothing is lost on the
// way.
TEST(StateValue, ListsAndStructsAreSharedScalarsInline) {
  const Value scalars[] = {Value::null(), Value::boolean(true), Value::i64(-1), Value::u64(1), Value::f64(0.5),
                           Value::str("s")};
  for (const Value& scalar : scalars) {
    SCOPED_TRACE(scalar.debug());
    const StateValue slot(scalar);
    EXPECT_EQ(slot.kind(), StateValue::Kind::Inline);
    EXPECT_TRUE(Value::eq_value(slot.to_value(), scalar));
  }
  // A slot made without a value is an inline Null, not a separate empty state.
  EXPECT_EQ(StateValue().kind(), StateValue::Kind::Inline);
  EXPECT_TRUE(StateValue().value().is_null());

  const StateValue list(Value::list({Value::i64(1), Value::str("x")}));
  EXPECT_EQ(list.kind(), StateValue::Kind::Shared);
  const StateValue structure(Value::structure({{"a", Value::i64(1)}}));
  EXPECT_EQ(structure.kind(), StateValue::Kind::Shared);
}

TEST(StateValue, CopyingAStateSharesListsAndStrings) {
  StateVec state;
  state.emplace_back(Value::list({Value::i64(1), Value::null()}));
  state.emplace_back(Value::str("text"));
  const StateVec copy = state;

  // The list is shared as a whole payload, whereas the string in the next check shares its text
  // from inside an inline value, so the two need different tests.
  EXPECT_TRUE(copy[0].value().shares_payload(state[0].value()));
  EXPECT_TRUE(copy[1].value().shared_str().same_text(state[1].value().shared_str()));
  const Value from_original = state[0].to_value();
  const Value from_copy = copy[0].to_value();
  EXPECT_TRUE(Value::eq_value(from_original, from_copy));
  EXPECT_EQ(from_copy.debug(), "List([I64(1), Null])");

  state.clear();  // the copy keeps the shared list alive
  EXPECT_EQ(copy[0].to_value().debug(), "List([I64(1), Null])");
}

TEST(NameState, PairsNamesWithSlotsUpToTheShorter) {
  StateVec state;
  state.emplace_back(Value::u64(5));
  state.emplace_back(Value::list({Value::boolean(false)}));
  const std::vector<std::string> three = {"a", "b", "c"};
  // Three names meet two slots: a and b are paired, and c is dropped instead of being given a
  // Null.
  const StructFields named = name_state(three, state);
  EXPECT_EQ(Value::structure(named).debug(), R"(Struct([("a", U64(5)), ("b", List([Bool(false)]))]))");

  // The other way round, one name for two slots drops the second slot.
  const std::vector<std::string> one = {"only"};
  EXPECT_EQ(Value::structure(name_state(one, state)).debug(), R"(Struct([("only", U64(5))]))");
  EXPECT_TRUE(name_state({}, state).empty());
}

}  // namespace
}  // namespace korvane::dsl
