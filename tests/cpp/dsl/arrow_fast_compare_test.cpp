// The comparison fast path of ColumnReader: its outcome for every reader type,
// literal kind, comparison operator and side is exactly the outcome of reading
// the cell and applying the generic comparison.
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "arrow_test_util.hpp"
#include "korvane/dsl/arrow_value.hpp"
#include "korvane/dsl/ops/scalar.hpp"
#include "korvane_test.hpp"
#include "value_shorthand.hpp"

namespace korvane::dsl::arrow_value {
namespace {

using ops::ScalarOp;
using arrow_test::build_array;
using arrow_test::json_array;
using arrow_test::make_batch;
using namespace value_shorthand;

// The operators the fast path takes; the last test shows it throwing for four others.
constexpr ScalarOp kComparisons[] = {ScalarOp::Eq, ScalarOp::NotEq, ScalarOp::Lt,
                                     ScalarOp::LtEq, ScalarOp::Gt, ScalarOp::GtEq};

// Puts the array into a one-column batch and binds a reader to it. The batch, and in some tests
// the array, is gone by the time the reader is used, so the reader has to keep the data alive
// itself. A failed bind throws, which ends the test at once.
ColumnReader bind_or_die(const std::shared_ptr<arrow::Array>& array) {
  Result<ColumnReader> reader = ColumnReader::bind(*make_batch({{"c", array}}), "c");
  if (!reader.ok()) throw std::runtime_error(reader.error().to_string());
  return *reader;
}

// An outcome as text: the value's debug form or the error's full chain.
std::string outcome_text(const Result<Value>& outcome) {
  // Text puts values, nulls and errors on one scale, so a single ASSERT_EQ compares the kind, the
  // value and the whole error chain.
  return outcome.ok() ? outcome->debug() : "error: " + outcome.error().to_string();
}

// The generic path: read the cell, then the scalar comparison.
std::string generic_outcome(const ColumnReader& reader, uint64_t row, ScalarOp op, const Value& literal,
                            bool literal_first) {
  const Result<Value> cell = reader.value(row);
  if (!cell.ok()) return outcome_text(cell);
  // The order of arguments decides the result: with cell 5 and literal 3, Lt is 3 < 5, true, when
  // the literal comes first and 5 < 3, false, when it comes second.
  const std::vector<Value> args = literal_first ? std::vector<Value>{literal, *cell} : std::vector<Value>{*cell, literal};
  return outcome_text(ops::scalar::eval(op, args));
}

std::string fast_outcome(const ColumnReader& reader, uint64_t row, ScalarOp op, const Value& literal,
                         bool literal_first) {
  // Two layers: the optional is empty when the reader has no fast path, and the Result inside
  // holds a value or an error. The text for the empty case matches no generic outcome, so a fast
  // path that declines a scalar column fails the comparison.
  const std::optional<Result<Value>> outcome = reader.eval_scalar_literal(row, op, literal, literal_first);
  return outcome ? outcome_text(*outcome) : "not applicable";
}

// Columns of the fourteen scalar kinds, each with a null and the values that
// decide comparisons: extremes, values beyond 2^53, NaN, signed zeros and
// infinities, strings with shared prefixes, inline and out-of-line string
// views, and bytes above 0x7f.
std::vector<std::shared_ptr<arrow::Array>> scalar_columns() {
  // "\xff" on its own is no UTF-8; the cells are compared as bytes anyway.
  const std::vector<std::optional<std::string>> strings = {
      "", "a", "ab", "b", "abcdefghijkl", "abcdefghijklm", "abcdefghijkln", "é", "\xff", "\xc3\xbf", "3", std::nullopt};
  // A string view holds up to 12 bytes inline, so `abcdefghijkl` just fits, while the two 13-byte
  // cells lie in a data buffer and are equal up to their last byte. 9007199254740993 is 2^53 + 1,
  // which a double rounds to 2^53, so comparing by way of doubles would call the two equal. The
  // double column also holds 0.1 widened from float, which differs from 0.1.
  return {
      json_array(arrow::boolean(), "[true, false, null]"),
      json_array(arrow::int8(), "[-128, -1, 0, 1, 3, 127, null]"),
      json_array(arrow::int16(), "[-32768, -1, 0, 3, 32767, null]"),
      json_array(arrow::int32(), "[-2147483648, 0, 3, 2147483647, null]"),
      json_array(arrow::int64(),
                 "[-9223372036854775808, -1, 0, 3, 9007199254740992, 9007199254740993, 9223372036854775807, null]"),
      json_array(arrow::uint8(), "[0, 1, 3, 255, null]"),
      json_array(arrow::uint16(), "[0, 3, 65535, null]"),
      json_array(arrow::uint32(), "[0, 3, 4294967295, null]"),
      json_array(arrow::uint64(), "[0, 3, 9007199254740993, 18446744073709551615, null]"),
      build_array<arrow::FloatBuilder, float>(
          {0.1f, -0.0f, 0.0f, 3.0f, std::nanf(""), static_cast<float>(kInf), -static_cast<float>(kInf), std::nullopt}),
      build_array<arrow::DoubleBuilder, double>({0.1, -0.0, 0.0, 3.0, kNaN, -kInf, 9007199254740992.0, 1e300,
                                                 static_cast<double>(static_cast<float>(0.1)), std::nullopt}),
      build_array<arrow::StringBuilder>(strings),
      build_array<arrow::LargeStringBuilder>(strings),
      build_array<arrow::StringViewBuilder>(strings),
  };
}

std::vector<Value> literals() {
  // The number 3 appears as i64, u64, f64 and text, so that columns meet it in their own kind and
  // in others. `abcdefghijklmn` extends a 13-byte cell by one byte, which leaves the length to
  // decide. Lists and structs are here too: a scalar column must still give an outcome for them,
  // the same as the generic one.
  return {
      Value::null(),
      Value::boolean(true),
      Value::boolean(false),
      Value::i64(std::numeric_limits<int64_t>::min()),
      Value::i64(-1),
      Value::i64(0),
      Value::i64(3),
      Value::i64(9007199254740992),
      Value::i64(std::numeric_limits<int64_t>::max()),
      Value::u64(0),
      Value::u64(3),
      Value::u64(9007199254740993),
      Value::u64(std::numeric_limits<uint64_t>::max()),
      Value::f64(kNaN),
      Value::f64(-0.0),
      Value::f64(0.0),
      Value::f64(3.0),
      Value::f64(0.1),
      Value::f64(static_cast<double>(static_cast<float>(0.1))),
      Value::f64(kInf),
      Value::f64(-kInf),
      Value::str(""),
      Value::str("a"),
      Value::str("ab"),
      Value::str("abcdefghijklm"),
      Value::str("abcdefghijklmn"),
      Value::str("é"),
      Value::str("\xff"),
      Value::str("3"),
      Value::list({}),
      Value::list({Value::i64(3)}),
      Value::structure({{"a", Value::i64(3)}}),
  };
}

// Runs every combination of column, row, literal, operator and side through both paths, with the
// generic path as the reference. A change to the generic rules therefore has to be matched in the
// fast path.
TEST(FastCompare, MatchesTheGenericComparisonEverywhere) {
  const std::vector<Value> all_literals = literals();
  for (const auto& whole : scalar_columns()) {
    // The column as it is and sliced, so that offsets are exercised too.
    for (const auto& column : {whole, whole->Slice(1)}) {
      const ColumnReader reader = bind_or_die(column);
      // Rows count from the start of the slice, so row 0 of the sliced column is row 1 of the
      // whole one.
      for (int64_t row = 0; row < column->length(); ++row) {
        for (const Value& literal : all_literals) {
          for (const ScalarOp op : kComparisons) {
            for (const bool literal_first : {false, true}) {
              const std::string generic = generic_outcome(reader, row, op, literal, literal_first);
              const std::string fast = fast_outcome(reader, row, op, literal, literal_first);
              ASSERT_EQ(fast, generic) << column->type()->ToString() << " offset " << column->offset() << " row "
                                       << row << " " << ops::scalar::op_name(op) << " literal "
                                       << literal.debug() << (literal_first ? " first" : " second");
            }
          }
        }
      }
    }
  }
}

// Expected outcomes are written out here, so a mistake shared by both paths, which comparing them
// with each other would miss, still shows.
TEST(FastCompare, DecidesTheEverydayCases) {
  const ColumnReader ints = bind_or_die(json_array(arrow::int64(), "[3, 5, null]"));
  const ColumnReader floats = bind_or_die(build_array<arrow::DoubleBuilder, double>({kNaN}));
  const ColumnReader strings = bind_or_die(json_array(arrow::utf8(), R"(["ab"])"));
  const ColumnReader booleans = bind_or_die(json_array(arrow::boolean(), "[true]"));
  struct Case {
    const ColumnReader* reader;
    uint64_t row;
    ScalarOp op;
    Value literal;
    bool literal_first;
    std::string expected;
  };
  // A null cell equals a null literal and differs from 3, yet ordering against null gives Null.
  // NaN differs from 1 and from NaN, and ordering it is an error. The boolean true does not equal
  // the number 1 and cannot be ordered against it.
  const std::vector<Case> cases = {
      {&ints, 0, ScalarOp::Eq, Value::f64(3.0), false, "Bool(true)"},
      {&floats, 0, ScalarOp::NotEq, Value::i64(1), false, "Bool(true)"},
      {&floats, 0, ScalarOp::NotEq, Value::f64(kNaN), true, "Bool(true)"},
      {&floats, 0, ScalarOp::Lt, Value::u64(1), false, "error: cannot compare values"},
      {&strings, 0, ScalarOp::Lt, Value::str("abc"), false, "Bool(true)"},
      {&strings, 0, ScalarOp::Gt, Value::str("abc"), true, "Bool(true)"},
      {&ints, 2, ScalarOp::Eq, Value::null(), false, "Bool(true)"},
      {&ints, 2, ScalarOp::Gt, Value::null(), false, "Null"},
      {&ints, 2, ScalarOp::NotEq, Value::i64(3), false, "Bool(true)"},
      {&ints, 0, ScalarOp::LtEq, Value::null(), true, "Null"},
      {&booleans, 0, ScalarOp::Eq, Value::i64(1), false, "Bool(false)"},
      {&booleans, 0, ScalarOp::Lt, Value::i64(1), false, "error: cannot compare values"},
      {&booleans, 0, ScalarOp::Gt, Value::boolean(false), false, "Bool(true)"},
      // "3 < cell" written with the literal first, for a cell 5.
      {&ints, 1, ScalarOp::Lt, Value::i64(3), true, "Bool(true)"},
      {&ints, 1, ScalarOp::Lt, Value::i64(3), false, "Bool(false)"},
  };
  for (const Case& test : cases) {
    EXPECT_EQ(fast_outcome(*test.reader, test.row, test.op, test.literal, test.literal_first), test.expected)
        << ops::scalar::op_name(test.op) << " " << test.literal.debug();
  }
}

TEST(FastCompare, ListAndStructReadersAreNotApplicable) {
  // Each column has a value in row 0 and a null in row 1, so the loop shows that not even a null
  // cell with a null literal brings the fast path into play.
  const std::vector<std::shared_ptr<arrow::Array>> nested = {
      json_array(arrow::list(arrow::int64()), "[[1], null]"),
      json_array(arrow::large_list(arrow::int64()), "[[1], null]"),
      json_array(arrow::struct_({arrow::field("a", arrow::int64())}), R"([{"a": 1}, null])"),
  };
  for (const auto& column : nested) {
    const ColumnReader reader = bind_or_die(column);
    for (const ScalarOp op : kComparisons) {
      EXPECT_FALSE(reader.eval_scalar_literal(0, op, Value::i64(1), false).has_value());
      EXPECT_FALSE(reader.eval_scalar_literal(1, op, Value::null(), true).has_value());
    }
  }
}

TEST(FastCompare, OtherOpsAreAProgrammingError) {
  const ColumnReader reader = bind_or_die(json_array(arrow::int64(), "[1]"));
  for (const ScalarOp op : {ScalarOp::Plus, ScalarOp::And, ScalarOp::CastStr, ScalarOp::IsNull}) {
    try {
      (void)reader.eval_scalar_literal(0, op, Value::i64(1), false);
      // Reached only when nothing was thrown. It records the failure and lets the loop go on to
      // the next operator.
      ADD_FAILURE() << "expected a programming error for " << ops::scalar::op_name(op);
    } catch (const ProgrammingError& error) {
      // The message is compared in full, as another broken invariant could throw the same type.
      EXPECT_STREQ(error.what(),
                   "internal error: entered unreachable code: fast scalar literal only handles comparison ops");
    }
  }
}

}  // namespace
}  // namespace korvane::dsl::arrow_value
