/*
 * Checks ordering, equality, truth, list access, debug and JSON text, sharing and nesting depth of
 * expression-language values. Most tests walk a table of values and expected results, and the
 * struct equality tests run once per field count so that both lookup strategies meet the same
 * rules. Ordering and equality are tested apart because they differ: two Nulls are equal but
 * cannot be ordered. The rules for repeated field names also differ by operation, as equality
 * takes the first right-hand field of a name while JSON keeps the last.
 */
#include "korvane/dsl/value.hpp"

#include <cmath>
#include <compare>
#include <limits>
#include <string>
#include <vector>

#include "korvane_test.hpp"
#include "value_shorthand.hpp"

namespace korvane::dsl::value {
namespace {

using namespace value_shorthand;

// The point past which a double no longer holds each integer: 2^53 + 1 rounds back to 2^53. The
// tables use this pair to show that numbers are compared as doubles.
constexpr int64_t kTwoTo53 = int64_t{1} << 53;

// Turns the ordering into text because a weak_ordering has no readable form of its own in a
// failure message.
const char* order_name(std::weak_ordering order) {
  if (order < 0) return "less";
  if (order > 0) return "greater";
  return "equal";
}

TEST(ValueCompare, OrdersBoolsStringsAndNumbers) {
  // Numbers of different kinds meet as doubles, even when both sides are integers, so 2^53 + 1 and
  // 2^53 come out equal. The largest uint64, 2^64 - 1, rounds to 2^64 and so equals
  // 1.8446744073709552e19. Strings go byte by byte with a prefix first: "a" is less than "ab".
  const struct {
    Value left;
    Value right;
    const char* expected;
  } cases[] = {
      {B(false), B(true), "less"},
      {B(true), B(true), "equal"},
      {S("ab"), S("b"), "less"},
      {S("a"), S("ab"), "less"},
      {S("b"), S("a"), "greater"},
      {S(""), S(""), "equal"},
      {S("\xc3\xa9"), S("z"), "greater"},  // bytes compare unsigned
      {I(-1), U(0), "less"},
      {U(18446744073709551615ull), F(1.8446744073709552e19), "equal"},
      {I(kTwoTo53 + 1), I(kTwoTo53), "equal"},
      {U(uint64_t(kTwoTo53) + 1), U(uint64_t(kTwoTo53)), "equal"},
      {I(3), F(2.5), "greater"},
      {F(0.0), F(-0.0), "equal"},
      {F(-kInf), I(std::numeric_limits<int64_t>::min()), "less"},
  };
  for (const auto& test_case : cases) {
    ASSERT_OK_AND_ASSIGN(const auto order, Value::compare(test_case.left, test_case.right));
    EXPECT_STREQ(order_name(order), test_case.expected)
        << test_case.left.debug() << " vs " << test_case.right.debug();
  }
}

TEST(ValueCompare, RefusesEveryOtherPair) {
  // NaN is refused even against itself, since it has no place in an order. Lists and structs are
  // refused even when both are empty, and a bool is not ordered against a number.
  const std::pair<Value, Value> cases[] = {
      {F(kNaN), F(kNaN)}, {F(kNaN), I(1)},   {N(), N()},         {N(), I(1)},
      {B(true), I(1)},    {S("1"), I(1)},    {B(false), S("")},  {L({}), L({})},
      {St({}), St({})},   {L({I(1)}), I(1)},
  };
  for (const auto& [left, right] : cases) {
    SCOPED_TRACE(left.debug() + " vs " + right.debug());
    EXPECT_ERROR(Value::compare(left, right), "cannot compare values");
  }
}

TEST(ValueEq, ComparesByKindRules) {
  // Equality gives an answer for each pair here, where ordering would refuse many. Numeric kinds
  // mix through doubles, which is why -1 and the largest uint64 differ although their bits are the
  // same. Lists compare item by item under the same rules, so I64(1) matches F64(1.0) inside a
  // list and a NaN item makes the list unequal to its twin.
  const struct {
    Value left;
    Value right;
    bool expected;
  } cases[] = {
      {N(), N(), true},
      {N(), F(kNaN), false},
      {N(), B(false), false},
      {B(true), B(true), true},
      {B(true), B(false), false},
      {B(true), I(1), false},
      {I(1), F(1.0), true},
      {I(1), U(1), true},
      {U(1), F(1.0), true},
      {F(0.0), F(-0.0), true},
      {F(kNaN), F(kNaN), false},
      {I(kTwoTo53 + 1), U(uint64_t(kTwoTo53)), true},
      {I(-1), U(18446744073709551615ull), false},
      {S("1"), I(1), false},
      {S("ab"), S("ab"), true},
      {S("ab"), S("abc"), false},
      {S(""), S(""), true},
      {L({I(1), S("x")}), L({F(1.0), S("x")}), true},
      {L({I(1)}), L({I(1), I(2)}), false},
      {L({F(kNaN)}), L({F(kNaN)}), false},
      {L({}), St({}), false},
      {St({}), St({}), true},
  };
  for (const auto& test_case : cases) {
    EXPECT_EQ(Value::eq_value(test_case.left, test_case.right), test_case.expected)
        << test_case.left.debug() << " vs " << test_case.right.debug();
  }
}

TEST(ValueEq, SharedValuesStillFollowTheRules) {
  const Value text = S("same");
  const Value text_copy = text;
  EXPECT_TRUE(Value::eq_value(text, text_copy));
  // Both values point at one payload, so a shortcut that called shared payloads equal would answer
  // true. The NaN inside has to make the answer false, and the assertion on sharing proves that
  // the case really is set up.
  const Value with_nan = L({F(kNaN)});
  const Value nan_copy = with_nan;
  ASSERT_TRUE(with_nan.shares_payload(nan_copy));
  EXPECT_FALSE(Value::eq_value(with_nan, nan_copy));
}

// A struct of `count` fields named f0, f1, ... with values 0, 1, ...; in
// reverse field order when `reversed`.
Value numbered_struct(int count, bool reversed) {
  StructFields fields;
  for (int index = 0; index < count; ++index) {
    // The value follows the name and not the position: for a count of 3 reversed, the fields are
    // f2=2, f1=1, f0=0. Both directions therefore hold the same pairs.
    const int field = reversed ? count - 1 - index : index;
    std::string name = "f";
    name += std::to_string(field);
    fields.emplace_back(std::move(name), I(field));
  }
  return St(std::move(fields));
}

// Struct equality is checked with small (linear scan) and large (name map)
// structs alike: 2 and 7 fields stay below the map threshold, 8 and 12 use it.
class StructEq : public ::testing::TestWithParam<int> {};

TEST_P(StructEq, FieldOrderDoesNotMatter) {
  const int count = GetParam();
  EXPECT_TRUE(Value::eq_value(numbered_struct(count, false), numbered_struct(count, true)));
}

TEST_P(StructEq, OneFieldMoreIsNotEqual) {
  const int count = GetParam();
  // Each field of the smaller struct is found in the larger one, so with the smaller on the left
  // only the field count can tell them apart. With a count of 7 the pair is 7 against 8, one on
  // each side of the map threshold.
  EXPECT_FALSE(Value::eq_value(numbered_struct(count, false), numbered_struct(count + 1, false)));
  EXPECT_FALSE(Value::eq_value(numbered_struct(count + 1, false), numbered_struct(count, false)));
}

TEST_P(StructEq, ADifferentNameOrValueIsNotEqual) {
  const int count = GetParam();
  // Declared as a value and not a reference, so the fields outlive the temporary struct and can be
  // edited.
  StructFields renamed = numbered_struct(count, false).struct_fields();
  renamed.back().first = "other";
  EXPECT_FALSE(Value::eq_value(numbered_struct(count, false), St(renamed)));
  StructFields changed = numbered_struct(count, false).struct_fields();
  // The string "0" replaces the number 0, so the name still matches and only the kind of the value
  // differs.
  changed.front().second = S("0");
  EXPECT_FALSE(Value::eq_value(numbered_struct(count, false), St(changed)));
}

// Only the FIRST right field of a name is ever looked at: a left struct that
// repeats a name matches a right struct holding that name once among others.
TEST_P(StructEq, RepeatedNamesUseTheFirstRightField) {
  const int count = GetParam();
  // For a count of 2 this is f0=0, f0=0 against f0=0, f1=1. The counts agree and both left fields
  // find an equal f0, so the result is true although f1 is never matched.
  StructFields left = numbered_struct(count, false).struct_fields();
  left.back() = {"f0", I(0)};  // f0 twice, the last name missing
  EXPECT_TRUE(Value::eq_value(St(left), numbered_struct(count, false)));

  StructFields right = numbered_struct(count, false).struct_fields();
  right.back() = {"f0", I(99)};  // a second f0 on the right is never consulted
  EXPECT_TRUE(Value::eq_value(St(left), St(right)));

  // Swaps the two right-hand values of f0, 99 first and 0 last. A map that let later names
  // overwrite earlier ones would find 0 here and wrongly answer true, so together with the case
  // above this pins the first-field rule for both lookup strategies.
  StructFields right_first_differs = right;
  right_first_differs.front().second = I(99);  // now the first right f0 is 99
  right_first_differs.back().second = I(0);
  EXPECT_FALSE(Value::eq_value(St(left), St(right_first_differs)));
}

INSTANTIATE_TEST_SUITE_P(BelowAndAtTheMapThreshold, StructEq, ::testing::Values(2, 7, 8, 12));

// With repeated names equality is not symmetric, so swapping the operands can change the answer.
TEST(ValueEq, RepeatedNameExampleWithTwoFields) {
  const Value left = St({{"a", I(1)}, {"a", I(1)}});
  const Value right = St({{"a", I(1)}, {"b", I(2)}});
  EXPECT_TRUE(Value::eq_value(left, right));
  EXPECT_FALSE(Value::eq_value(right, left));  // the right has no field b
}

TEST(ValueTruthy, NullIsFalseAndOnlyBoolsHaveTruth) {
  // Null gives a successful false and not an error, unlike numbers, strings and lists.
  ASSERT_OK_AND_ASSIGN(const bool null_truth, N().truthy());
  EXPECT_FALSE(null_truth);
  ASSERT_OK_AND_ASSIGN(const bool true_truth, B(true).truthy());
  EXPECT_TRUE(true_truth);
  ASSERT_OK_AND_ASSIGN(const bool false_truth, B(false).truthy());
  EXPECT_FALSE(false_truth);
  EXPECT_ERROR(I(1).truthy(), "expected boolean expression, got I64(1)");
  EXPECT_ERROR(S("x").truthy(), "expected boolean expression, got Str(\"x\")");
  EXPECT_ERROR(L({}).truthy(), "expected boolean expression, got List([])");
}

TEST(ValueAsList, GivesTheItemsOrNothing) {
  // Null is a success that holds a null pointer, so callers have to test the pointer as well as
  // the result.
  ASSERT_OK_AND_ASSIGN(const ValueList* none, N().as_list());
  EXPECT_EQ(none, nullptr);
  const Value list = L({I(1), N()});
  ASSERT_OK_AND_ASSIGN(const ValueList* items, list.as_list());
  ASSERT_NE(items, nullptr);
  // The pointer leads to the value's own items and not to a copy, so it must not outlive them.
  EXPECT_EQ(items, &list.list_items());
  EXPECT_ERROR(S("x").as_list(), "expected list, got Str(\"x\")");
  EXPECT_ERROR(St({}).as_list(), "expected list, got Struct([])");
}

TEST(ValueDebug, WritesEachAlternative) {
  const struct {
    Value value;
    const char* expected;
  } cases[] = {
      {N(), "Null"},
      {B(true), "Bool(true)"},
      {B(false), "Bool(false)"},
      {I(-5), "I64(-5)"},
      {I(std::numeric_limits<int64_t>::min()), "I64(-9223372036854775808)"},
      {U(5), "U64(5)"},
      {U(18446744073709551615ull), "U64(18446744073709551615)"},
      {F(1.5), "F64(1.5)"},
      {F(1.0), "F64(1.0)"},
      {F(kNaN), "F64(NaN)"},
      {F(-kInf), "F64(-inf)"},
      {F(-0.0), "F64(-0.0)"},
      {F(1e16), "F64(1e16)"},
      {F(1.5e-5), "F64(1.5e-5)"},
      {S("a"), R"(Str("a"))"},
      {S("it's \"q\"\n"), R"(Str("it's \"q\"\n"))"},
      {L({I(1), N()}), "List([I64(1), Null])"},
      {L({}), "List([])"},
      {St({{"a", I(1)}, {"b", N()}}), R"(Struct([("a", I64(1)), ("b", Null)]))"},
      {St({}), "Struct([])"},
      {St({{"x\ty", L({S("\xe2\x80\x8b")})}}), R"(Struct([("x\ty", List([Str("\u{200b}")]))]))"},
  };
  for (const auto& test_case : cases) {
    EXPECT_EQ(test_case.value.debug(), test_case.expected);
  }
}

TEST(ValueJson, ConvertsAndWritesCompactText) {
  // Infinity and NaN have no JSON form and become null. Keys are sorted and the last repeated one
  // wins, so b=1, a=2, b=3 gives a:2, b:3. Control characters are escaped, while the UTF-8 bytes
  // of a letter beyond ASCII pass through as they are.
  const struct {
    Value value;
    const char* expected;
  } cases[] = {
      {N(), "null"},
      {B(false), "false"},
      {I(-3), "-3"},
      {I(3), "3"},
      {U(18446744073709551615ull), "18446744073709551615"},
      {F(2.5), "2.5"},
      {F(1.0), "1.0"},
      {F(-0.0), "-0.0"},
      {F(kInf), "null"},
      {F(kNaN), "null"},
      {S("a\"\n\x01\xc3\xa9"), "\"a\\\"\\n\\u0001\xc3\xa9\""},
      {L({F(1.5), S("x")}), R"([1.5,"x"])"},
      {St({{"b", I(1)}, {"a", I(2)}, {"b", I(3)}}), R"({"a":2,"b":3})"},
      {St({}), "{}"},
      {L({St({{"z", L({})}, {"y", N()}})}), R"([{"y":null,"z":[]}])"},
  };
  for (const auto& test_case : cases) {
    EXPECT_EQ(test_case.value.json_text(), test_case.expected);
  }
}

TEST(ValueJson, KeepsNumberKindsAsTheJsonReaderWould) {
  // The JSON library parses a non-negative integer as unsigned, so I64(3) has to become unsigned
  // too.
  EXPECT_TRUE(I(3).to_value().is_number_unsigned());
  EXPECT_TRUE(I(-3).to_value().is_number_integer());
  // Needed beside the line above, because is_number_integer is true for signed and unsigned
  // numbers alike.
  EXPECT_FALSE(I(-3).to_value().is_number_unsigned());
  EXPECT_TRUE(F(1.0).to_value().is_number_float());
  EXPECT_TRUE(F(kNaN).to_value().is_null());
  EXPECT_EQ(St({{"b", I(1)}, {"a", I(2)}, {"b", I(3)}}).to_value(), nlohmann::json::parse(R"({"a":2,"b":3})"));
}

TEST(ValueCopy, SharesTextAndItems) {
  const Value text = S("shared text");
  const Value text_copy = text;
  EXPECT_TRUE(text.shared_str().same_text(text_copy.shared_str()));
  // Equal addresses, not just equal text, prove that the copy allocated nothing of its own for the
  // characters.
  EXPECT_EQ(text_copy.str_value().data(), text.str_value().data());

  Value list = L({S("a")});
  Value list_copy = list;
  EXPECT_TRUE(list.shares_payload(list_copy));
  list = Value();  // the copy keeps the items alive
  EXPECT_EQ(list_copy.list_items().at(0).str_value(), "a");
}

TEST(ValueDepth, CountsTheDeepestNesting) {
  EXPECT_EQ(I(1).depth(), 0u);
  EXPECT_EQ(S("a").depth(), 0u);
  EXPECT_EQ(L({}).depth(), 1u);
  EXPECT_EQ(St({}).depth(), 1u);
  // A container is one deeper than its deepest child, and an empty one counts as 1. Here the empty
  // list is 1, the list around it 2 and the outer list 3; the struct beside it reaches only 1.
  EXPECT_EQ(L({I(1), L({L({})}), St({{"a", I(2)}})}).depth(), 3u);
  EXPECT_EQ(St({{"a", N()}, {"b", L({St({})})}}).depth(), 3u);
}

TEST(ValueDepth, CheckedBuildersRefuseValuesBeyondTheLimit) {
  // The deepest value allowed, built from the bottom up as kernels do.
  Value deepest = N();
  // Odd levels wrap the value in a struct and even levels in a list. Level 1 is thus a struct
  // around Null, and level 1000 makes a list the outermost layer, which the text checks below
  // depend on.
  for (uint32_t level = 1; level <= kMaxDepth; ++level) {
    ASSERT_OK_AND_ASSIGN(deepest, level % 2 == 0 ? Value::nested_list({deepest})
                                                  : Value::nested_structure({{"n", deepest}}));
  }
  EXPECT_EQ(deepest.depth(), kMaxDepth);
  EXPECT_TRUE(Value::eq_value(deepest, deepest));
  // 500 levels of [...] and 500 of {"n":...} around null, a list outermost.
  EXPECT_EQ(deepest.json_text().size(), 500u * 6 + 500u * 2 + 4);
  EXPECT_EQ(deepest.debug().substr(0, 20), R"(List([Struct([("n", )");

  // The shallow I64(0) comes first, so the check has to use the deepest item and not the first: 1
  // + 1000 is over the limit.
  EXPECT_ERROR(Value::nested_list({I(0), deepest}), "value is nested deeper than 1000 levels");
  EXPECT_ERROR(Value::nested_structure({{"n", deepest}}), "value is nested deeper than 1000 levels");
  // The unchecked builders keep counting.
  EXPECT_EQ(Value::list({deepest}).depth(), kMaxDepth + 1);
}

}  // namespace
}  // namespace korvane::dsl::value
