// List operations on values: the argument rules, the structural operations,
// the aggregates, uniqueness and set operations, each as a table of values in
// and the value (debug form) or the exact error out. Numbers meet as 64-bit
// floats everywhere: integers above 2^53, Float32 0.1, -0.0 and NaN appear in
// the tables of every operation that compares.
#include "korvane/dsl/ops/list.hpp"

#include <cmath>
#include <string>
#include <vector>

#include "korvane_test.hpp"
#include "value_shorthand.hpp"

namespace korvane::dsl::ops::list {
namespace {

using namespace value_shorthand;
using K = ListOpKind;

// Leaves the other options at their defaults, which the tables rely on: nulls_equal, ignore_nulls,
// empty_as_null and keep_nulls act as true, while null_on_oob, descending and nulls_last act as
// false. Changing a default in ListOp therefore changes the expected results below.
ListOp op(K kind) {
  ListOp result;
  result.kind = kind;
  return result;
}

struct Case {
  ListOp op;
  ValueList values;
  std::string expected;  // debug form, or "error: " and the message
};

// Puts success and failure into one string, so a single table can mix both and a wrong error shows
// up as a plain text difference.
std::string outcome(const ListOp& list_op, const ValueList& values) {
  Result<Value> result = eval(list_op, values);
  return result.ok() ? result->debug() : "error: " + result.error().to_string();
}

void expect_cases(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    // The trace shows the arguments but not the operation, so rows with equal arguments have to be
    // told apart by their expected text.
    SCOPED_TRACE(L(c.values).debug());
    EXPECT_EQ(outcome(c.op, c.values), c.expected);
  }
}

// From 2^53 on, a double cannot hold every integer: 2^53 + 1 rounds to 2^53. The two integers
// therefore compare as equal wherever numbers meet as doubles.
constexpr int64_t kTwo53 = int64_t{1} << 53;
const double kFloat32Tenth = static_cast<double>(0.1f);

// Arguments are taken in order, and a missing one is a different error from one of the wrong type.
// An index must be of an integer kind: F64(1.0) is refused although it is whole. Surplus arguments
// are ignored, as the string after Length's list shows.
TEST(ListOps, ArgumentRules) {
  const Value list = L({I(1), I(2)});
  ListOp get = op(K::Get);
  expect_cases({
      {op(K::Length), {}, "error: missing list op argument 0"},
      {op(K::Length), {S("x")}, R"(error: expected list, got Str("x"))"},
      // A Null list gives Null before any further argument is fetched or checked.
      {get, {N()}, "Null"},
      {get, {N(), S("bad")}, "Null"},
      {op(K::Slice), {N()}, "Null"},
      {op(K::SetOperation), {N(), I(1)}, "Null"},
      {get, {list}, "error: missing list op argument 1"},
      {op(K::Slice), {list, I(0)}, "error: missing list op argument 2"},
      {get, {list, N()}, "error: expected integer"},
      {get, {list, F(1.0)}, "error: expected integer"},
      {op(K::Length), {list, S("ignored")}, "U64(2)"},
      {op(K::Eval), {list}, "error: list op requires expression context"},
      {op(K::Filter), {list}, "error: list op requires expression context"},
  });
}

// Concat splices list arguments and appends the others, Null included, as single elements.
// Contains and CountMatches compare across number kinds, so 1, 1.0 and unsigned 1 count as three
// matches, but NaN does not match even itself.
TEST(ListOps, StructuralOperations) {
  // With this option off, searching for Null gives Null instead of true, even though the list
  // holds one.
  ListOp contains_nulls_unequal = op(K::Contains);
  contains_nulls_unequal.nulls_equal = false;
  ListOp get_or_null = op(K::Get);
  get_or_null.null_on_oob = true;
  // ToStruct pairs names with elements by position. Two elements for three names leave c as Null,
  // a fourth element is dropped, and with no names the struct is empty.
  ListOp to_struct = op(K::ToStruct);
  to_struct.names = {"a", "b", "c"};
  // Negative positions count from the end: Get at -1 reads index 2. The out-of-bounds message
  // shows the index after that step, so -5 is reported as -5 + 3 = -2. Slice at -2 starts at index
  // 1, and its length of 10 is cut to the two elements left; a negative length gives an empty
  // list.
  const Value three = L({I(1), I(2), I(3)});
  // GatherEvery takes a step and then an offset: step 2 from offset 1 picks 1 and 3 out of 0 to 4.
  // Both are read as integers before the step is checked, so a step of 0 with a Null offset
  // reports the Null. The offset -4 on three elements gives the same result as 0. Shift keeps the
  // length and fills with Null, so a shift by 5 leaves three Nulls.
  expect_cases({
      {op(K::Concat), {L({I(1), I(2)}), N(), I(3)}, "List([I64(1), I64(2), Null, I64(3)])"},
      {op(K::Concat), {}, "List([])"},
      {op(K::Concat), {N(), L({S("a")})}, R"(List([Null, Str("a")]))"},
      {op(K::Length), {L({N(), I(1)})}, "U64(2)"},
      {op(K::Contains), {L({I(1), N()}), N()}, "Bool(true)"},
      {op(K::Contains), {L({I(1)}), N()}, "Bool(false)"},
      {contains_nulls_unequal, {L({I(1), N()}), N()}, "Null"},
      {op(K::Contains), {L({U(1)}), F(1.0)}, "Bool(true)"},
      {op(K::Contains), {L({F(-0.0)}), I(0)}, "Bool(true)"},
      {op(K::Contains), {L({F(kFloat32Tenth)}), F(0.1)}, "Bool(false)"},
      {op(K::Contains), {L({I(kTwo53 + 1)}), I(kTwo53)}, "Bool(true)"},
      {op(K::Contains), {L({F(kNaN)}), F(kNaN)}, "Bool(false)"},
      {op(K::Contains), {L({}), I(1)}, "Bool(false)"},
      {op(K::Get), {three, I(-1)}, "I64(3)"},
      {op(K::Get), {three, U(0)}, "I64(1)"},
      {op(K::Get), {three, I(3)}, "error: list index 3 is out of bounds for length 3"},
      {op(K::Get), {three, I(-5)}, "error: list index -2 is out of bounds for length 3"},
      {get_or_null, {three, I(3)}, "Null"},
      {op(K::Slice), {three, I(-2), I(10)}, "List([I64(2), I64(3)])"},
      {op(K::Slice), {three, I(5), I(1)}, "List([])"},
      {op(K::Slice), {three, I(1), I(-1)}, "List([])"},
      {op(K::Slice), {three, I(-9), U(UINT64_MAX)}, "List([I64(1), I64(2), I64(3)])"},
      {op(K::Reverse), {three}, "List([I64(3), I64(2), I64(1)])"},
      {op(K::DropNulls), {L({N(), I(1), N()})}, "List([I64(1)])"},
      {op(K::CountMatches), {L({I(1), F(1.0), U(1), N(), I(2)}), I(1)}, "U64(3)"},
      {op(K::CountMatches), {L({N(), I(1), N()}), N()}, "U64(2)"},
      {op(K::Shift), {three, I(1)}, "List([Null, I64(1), I64(2)])"},
      {op(K::Shift), {three, I(-1)}, "List([I64(2), I64(3), Null])"},
      {op(K::Shift), {three, I(5)}, "List([Null, Null, Null])"},
      {op(K::GatherEvery), {L({I(0), I(1), I(2), I(3), I(4)}), I(2), I(1)}, "List([I64(1), I64(3)])"},
      {op(K::GatherEvery), {three, I(0), I(0)}, "error: gather_every step must be positive"},
      {op(K::GatherEvery), {three, I(0), N()}, "error: expected integer"},
      {op(K::GatherEvery), {three, I(1), I(9)}, "List([])"},
      {op(K::GatherEvery), {three, I(2), I(-4)}, "List([I64(1), I64(3)])"},
      {to_struct, {L({I(1), I(2)})}, R"(Struct([("a", I64(1)), ("b", I64(2)), ("c", Null)]))"},
      {to_struct, {L({I(1), I(2), I(3), I(4)})}, R"(Struct([("a", I64(1)), ("b", I64(2)), ("c", I64(3))]))"},
      {op(K::ToStruct), {three}, "Struct([])"},
  });
}

// Elements are visited in order, and without ignore_nulls the first Null ends the work. That is
// why Null before 5 gives Null, while 5 before Null reports the 5.
TEST(ListOps, Join) {
  ListOp keep_nulls = op(K::Join);
  keep_nulls.ignore_nulls = false;
  const ListOp skip_nulls = op(K::Join);
  // The separator is looked at before the elements: a Null separator gives Null, and an integer
  // one its own error, although the list holds a 5 that would fail too.
  expect_cases({
      {keep_nulls, {L({S("a"), N(), S("b")}), S("-")}, "Null"},
      {skip_nulls, {L({S("a"), N(), S("b")}), S("-")}, R"(Str("a-b"))"},
      {keep_nulls, {L({N(), I(5)}), S("-")}, "Null"},
      {keep_nulls, {L({I(5), N()}), S("-")}, "error: list join expected strings, got I64(5)"},
      {skip_nulls, {L({}), S("-")}, R"(Str(""))"},
      {skip_nulls, {L({I(5)}), N()}, "Null"},
      {skip_nulls, {L({I(5)}), I(1)}, "error: list join separator must be a string, got I64(1)"},
  });
}

// Null placement is separate from the direction: descending alone still puts Null first, and
// nulls_last moves it to the end either way. Nulls are placed without comparing values, so one
// next to a NaN or a list is no error, while NaN next to 1.0 is.
TEST(ListOps, SortIsStableAndDescendingReversesTheComparator) {
  ListOp nulls_last = op(K::Sort);
  nulls_last.nulls_last = true;
  ListOp descending = op(K::Sort);
  descending.descending = true;
  // Copied after descending was set, so this one has both options on.
  ListOp descending_nulls_last = descending;
  descending_nulls_last.nulls_last = true;
  // Descending turns the comparison round instead of the sorted result. For 1.0, 1, 0, -0.0, 0 it
  // gives 1.0 before 1, as in the input; reversing the ascending output would put 1 first. By the
  // same rule 2^53 + 1 stays ahead of 2^53, because the two tie.
  expect_cases({
      {op(K::Sort), {L({I(3), N(), I(1), I(2)})}, "List([Null, I64(1), I64(2), I64(3)])"},
      {nulls_last, {L({I(3), N(), I(1), I(2)})}, "List([I64(1), I64(2), I64(3), Null])"},
      {descending, {L({I(3), N(), I(1), I(2)})}, "List([Null, I64(3), I64(2), I64(1)])"},
      {descending_nulls_last, {L({N(), I(1), I(2)})}, "List([I64(2), I64(1), Null])"},
      {op(K::Sort), {L({I(1), S("a")})}, "error: cannot compare values"},
      {op(K::Sort), {L({I(1), F(2.5), U(2)})}, "List([I64(1), U64(2), F64(2.5)])"},
      {op(K::Sort), {L({L({I(1)})})}, "List([List([I64(1)])])"},
      {op(K::Sort), {L({L({I(1)}), N()})}, "List([Null, List([I64(1)])])"},
      {op(K::Sort), {L({F(kNaN), N()})}, "List([Null, F64(NaN)])"},
      {op(K::Sort), {L({F(kNaN), F(1.0)})}, "error: cannot compare values"},
      // Ties keep their input order in both directions.
      {op(K::Sort), {L({F(1.0), I(1), U(0), F(-0.0), I(0)})},
       "List([U64(0), F64(-0.0), I64(0), F64(1.0), I64(1)])"},
      {descending, {L({F(1.0), I(1), U(0), F(-0.0), I(0)})},
       "List([F64(1.0), I64(1), U64(0), F64(-0.0), I64(0)])"},
      {op(K::Sort), {L({I(kTwo53 + 1), I(kTwo53), I(1)})},
       "List([I64(1), I64(9007199254740993), I64(9007199254740992)])"},
      {op(K::Sort), {L({S("b"), S("a"), S("ab")})}, R"(List([Str("a"), Str("ab"), Str("b")]))"},
  });
}

TEST(ListOps, Explode) {
  ListOp neither = op(K::Explode);
  neither.empty_as_null = false;
  neither.keep_nulls = false;
  // One element of each sort: a filled list, an empty list, a Null and a plain value. By default
  // the empty list and the Null each leave one Null, hence the two in a row; with both options off
  // they vanish. The plain 3 passes through in both cases.
  const Value nested = L({L({I(1), I(2)}), L({}), N(), I(3)});
  expect_cases({
      {op(K::Explode), {nested}, "List([I64(1), I64(2), Null, Null, I64(3)])"},
      {neither, {nested}, "List([I64(1), I64(2), I64(3)])"},
      {op(K::Explode), {L({})}, "List([Null])"},
      {neither, {L({})}, "List([])"},
  });
}

// The result kind depends on the values: an integer total comes out as U64 when it is not negative
// and as I64 when it is, and one float makes it F64. Integers are added as integers, so 2^53 + 1
// stays exact, and 2^63 + 2^63 wraps to 0. With nothing but Nulls, Sum gives 0 but Mean gives
// Null, as there is no count to divide by.
TEST(ListAggregates, SumAndMean) {
  expect_cases({
      {op(K::Sum), {L({I(1), I(2), N()})}, "U64(3)"},
      {op(K::Sum), {L({I(-5), I(2)})}, "I64(-3)"},
      {op(K::Sum), {L({I(1), F(2.5), I(3)})}, "F64(6.5)"},
      {op(K::Sum), {L({})}, "U64(0)"},
      {op(K::Sum), {L({N()})}, "U64(0)"},
      {op(K::Sum), {L({I(1), S("a")})}, "error: list sum expected numbers"},
      {op(K::Sum), {L({U(uint64_t{1} << 63), U(uint64_t{1} << 63)})}, "U64(0)"},
      {op(K::Sum), {L({I(kTwo53), I(1)})}, "U64(9007199254740993)"},
      {op(K::Sum), {L({I(1), F(kNaN)})}, "F64(NaN)"},
      {op(K::Mean), {L({I(1), I(2)})}, "F64(1.5)"},
      {op(K::Mean), {L({N()})}, "Null"},
      {op(K::Mean), {L({F(kNaN), I(1)})}, "F64(NaN)"},
      {op(K::Mean), {L({B(true)})}, "error: list mean expected numbers"},
  });
}

TEST(ListAggregates, MinMaxAndTheirPositions) {
  // The Null is skipped as a value but still takes up a position, so the smallest element is at
  // index 2. The 1.0 after it ties with the 1 and does not replace it, which keeps the result I64.
  const Value mixed = L({I(3), N(), I(1), F(1.0)});
  // An element replaces the best so far only when the two compare and it is better. In 1, "a", 0
  // the string is passed over and 0 wins, but in "a", 1 the string comes first and stays. Ties
  // keep the earlier element, so ArgMax over 2^53 and 2^53 + 1 is 0.
  expect_cases({
      {op(K::Min), {mixed}, "I64(1)"},
      {op(K::ArgMin), {mixed}, "U64(2)"},
      {op(K::Max), {mixed}, "I64(3)"},
      {op(K::ArgMax), {mixed}, "U64(0)"},
      {op(K::Max), {L({S("b"), S("a")})}, R"(Str("b"))"},
      {op(K::Min), {L({I(1), S("a"), I(0)})}, "I64(0)"},
      {op(K::Min), {L({S("a"), I(1)})}, R"(Str("a"))"},
      {op(K::Min), {L({N()})}, "Null"},
      {op(K::ArgMax), {L({})}, "Null"},
      // NaN does not compare: after the first element it is ignored, as the
      // first element it is never replaced.
      {op(K::Min), {L({I(2), F(kNaN), I(1)})}, "I64(1)"},
      {op(K::Min), {L({F(kNaN), I(1)})}, "F64(NaN)"},
      {op(K::Max), {L({F(-0.0), I(0)})}, "F64(-0.0)"},
      {op(K::ArgMax), {L({I(kTwo53), I(kTwo53 + 1)})}, "U64(0)"},
      {op(K::Min), {L({F(0.1), F(kFloat32Tenth)})}, "F64(0.1)"},
  });
}

// Nulls are dropped first. An odd count returns the middle element itself, so strings and booleans
// work. An even count averages the two middle ones as doubles, (2 + 3) / 2 = 2.5, and so needs
// numbers.
TEST(ListAggregates, MedianBySelection) {
  // The tie rule differs from picking the middle of a stable sort. In 1, 7, 5, 5.0, 9 the sorted
  // middle would be 5.0, but the expected result is the equal element met first in the list,
  // I64(5). In -0.0, 0, 5 the result is likewise -0.0. A lone NaN is returned because nothing has
  // to be compared with it.
  expect_cases({
      {op(K::Median), {L({I(3), I(1), I(2)})}, "I64(2)"},
      {op(K::Median), {L({I(4), I(1), I(3), I(2)})}, "F64(2.5)"},
      {op(K::Median), {L({S("a"), S("c"), S("b")})}, R"(Str("b"))"},
      {op(K::Median), {L({S("a"), S("b")})}, "error: list median expected numbers"},
      {op(K::Median), {L({I(1), S("a"), I(2)})}, "error: cannot compare values"},
      {op(K::Median), {L({N()})}, "Null"},
      {op(K::Median), {L({N(), I(5), N()})}, "I64(5)"},
      // Equal elements of different kinds: the first in list order.
      {op(K::Median), {L({I(2), F(2.0), I(1)})}, "I64(2)"},
      {op(K::Median), {L({F(2.0), I(2), I(1)})}, "F64(2.0)"},
      {op(K::Median), {L({I(1), U(7), I(5), F(5.0), I(9)})}, "I64(5)"},
      {op(K::Median), {L({F(-0.0), I(0), I(5)})}, "F64(-0.0)"},
      {op(K::Median), {L({F(kNaN)})}, "F64(NaN)"},
      {op(K::Median), {L({F(kNaN), I(1), I(2)})}, "error: cannot compare values"},
      {op(K::Median), {L({I(kTwo53), I(kTwo53 + 1)})}, "F64(9007199254740992.0)"},
      {op(K::Median), {L({B(true), B(false), B(true)})}, "Bool(true)"},
      {op(K::Median), {L({B(true), B(false)})}, "error: list median expected numbers"},
  });
}

// Without ignore_nulls a Null makes the answer unknown unless a later element settles it: false,
// Null gives Null for Any, while Null, true gives true.
TEST(ListAggregates, AnyAndAllAreThreeValued) {
  ListOp any = op(K::Any);
  any.ignore_nulls = false;
  ListOp all = op(K::All);
  all.ignore_nulls = false;
  const ListOp any_skipping = op(K::Any);
  const ListOp all_skipping = op(K::All);
  // The scan stops at the deciding element, so true before 5 succeeds and 5 before true is an
  // error. Empty lists give false for Any and true for All.
  expect_cases({
      {any, {L({B(false), N()})}, "Null"},
      {any_skipping, {L({B(false), N()})}, "Bool(false)"},
      {any, {L({N(), B(true)})}, "Bool(true)"},
      {any, {L({B(true), I(5)})}, "Bool(true)"},
      {any, {L({I(5), B(true)})}, "error: list any expected booleans, got I64(5)"},
      {any, {L({})}, "Bool(false)"},
      {all, {L({})}, "Bool(true)"},
      {all, {L({B(true), N()})}, "Null"},
      {all_skipping, {L({B(true), N()})}, "Bool(true)"},
      {all, {L({N(), B(false)})}, "Bool(false)"},
      {all, {L({B(false), S("x")})}, "Bool(false)"},
      {all, {L({S("x")})}, R"(error: list all expected booleans, got Str("x"))"},
  });
}

// The first of several equal elements is kept, with its own kind: 1 stays and 1.0 goes. Nulls
// equal each other, but NaNs do not, so two NaNs count twice in NUnique. A boolean is not a number
// here, so true and 1 both remain.
TEST(ListUniqueness, UniqueAndNUnique) {
  expect_cases({
      {op(K::Unique), {L({I(1), F(1.0), N(), I(2), N(), I(1)})}, "List([I64(1), Null, I64(2)])"},
      {op(K::Unique), {L({L({I(1)}), L({I(1)}), N()})}, "List([List([I64(1)]), Null])"},
      {op(K::Unique), {L({F(kNaN), F(kNaN)})}, "List([F64(NaN), F64(NaN)])"},
      {op(K::Unique), {L({F(-0.0), I(0), U(0)})}, "List([F64(-0.0)])"},
      {op(K::Unique), {L({I(kTwo53), I(kTwo53 + 1), F(kFloat32Tenth), F(0.1)})},
       "List([I64(9007199254740992), F64(0.10000000149011612), F64(0.1)])"},
      {op(K::Unique), {L({S("a"), S("b"), S("a"), B(true), B(true), I(1)})},
       R"(List([Str("a"), Str("b"), Bool(true), I64(1)]))"},
      // One element without a key (here a NaN) sends the whole list to the
      // general form, with the same first occurrences.
      {op(K::Unique), {L({I(1), F(1.0), F(kNaN), N(), N()})}, "List([I64(1), F64(NaN), Null])"},
      {op(K::NUnique), {L({I(1), I(1), N()})}, "U64(2)"},
      {op(K::NUnique), {L({F(kNaN), F(kNaN), I(1)})}, "U64(3)"},
      {op(K::NUnique), {L({F(-0.0), F(0.0)})}, "U64(1)"},
      {op(K::NUnique), {L({})}, "U64(0)"},
  });
}

TEST(ListUniqueness, SetOperations) {
  // Starts from op() and sets the kind, as the four operations share one ListOpKind.
  auto set = [](SetOperationKind kind) {
    ListOp result = op(K::SetOperation);
    result.set_kind = kind;
    return result;
  };
  const ListOp union_op = set(SetOperationKind::Union);
  const ListOp intersection = set(SetOperationKind::Intersection);
  const ListOp difference = set(SetOperationKind::Difference);
  const ListOp symmetric = set(SetOperationKind::SymmetricDifference);
  // The repeated 2 shows that results hold no duplicates even when the first list does; 3 is the
  // one value in common with b.
  const Value a = L({I(1), I(2), I(2), I(3)});
  const Value b = L({I(3), I(4)});
  // The same shapes through the general form: a List element in each list.
  const Value a_general = L({I(1), I(2), I(2), I(3), L({})});
  // The empty list is in both general lists, so it belongs to their intersection and drops out of
  // the symmetric difference.
  const Value b_general = L({I(3), I(4), L({})});
  // Results follow the order of the first list and then that of the second. A single general list
  // is enough to need the general form, and the results must agree with the keyed one. NaN matches
  // nothing, so the intersection of NaN, 1 and NaN, 1.0 is just the I64(1) of the first list. A
  // Null second list gives Null, but another non-list value is an error.
  expect_cases({
      {union_op, {a, b}, "List([I64(1), I64(2), I64(3), I64(4)])"},
      {intersection, {a, b}, "List([I64(3)])"},
      {difference, {a, b}, "List([I64(1), I64(2)])"},
      {symmetric, {a, b}, "List([I64(1), I64(2), I64(4)])"},
      {union_op, {a_general, b}, "List([I64(1), I64(2), I64(3), List([]), I64(4)])"},
      {intersection, {a_general, b_general}, "List([I64(3), List([])])"},
      {difference, {a, b_general}, "List([I64(1), I64(2)])"},
      {symmetric, {a_general, b_general}, "List([I64(1), I64(2), I64(4)])"},
      // Values come from the first list when both hold equal values.
      {union_op, {L({I(1)}), L({F(1.0)})}, "List([I64(1)])"},
      {union_op, {L({F(-0.0)}), L({I(0), N(), N()})}, "List([F64(-0.0), Null])"},
      {intersection, {L({F(kNaN), I(1)}), L({F(kNaN), F(1.0)})}, "List([I64(1)])"},
      {union_op, {a, N()}, "Null"},
      {union_op, {a, I(1)}, "error: expected list, got I64(1)"},
      {union_op, {a}, "error: missing list op argument 1"},
  });
}

}  // namespace
}  // namespace korvane::dsl::ops::list
