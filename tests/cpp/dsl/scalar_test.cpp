/*
 * Checks what `eval` returns for scalar operators (casts, logic, comparisons, arithmetic, bit
 * operations, null tests) and how operators map to their names. Most tests build a table with `ok`
 * and `err` and hand it to `run_cases`, which evaluates each entry and compares the result's debug
 * text or the error message. The tables fix the order of checks as well as the values: whether a
 * missing argument, a null or a wrong kind is noticed first differs between operators. The parsing
 * tests and the string-sharing test make their own assertions, since a debug string could not show
 * what they check.
 */
#include "korvane/dsl/ops/scalar.hpp"

#include <limits>
#include <string>
#include <vector>

#include "korvane_test.hpp"
#include "value_shorthand.hpp"

namespace korvane::dsl::ops::scalar {
namespace {

using namespace value_shorthand;

// 2^64 - 1 has the same 64 bits as the signed value -1, so it exposes any step that reads an
// unsigned operand as signed.
constexpr uint64_t kU64Max = std::numeric_limits<uint64_t>::max();
constexpr int64_t kI64Min = std::numeric_limits<int64_t>::min();
constexpr int64_t kI64Max = std::numeric_limits<int64_t>::max();

// One application of an op. `expected` is the result's debug form (so its
// kind is checked with its value) or, when `fails`, the full error message.
struct Case {
  ScalarOp op;
  // May hold fewer or more values than the operator takes; the tables use this to test missing and
  // ignored arguments.
  std::vector<Value> args;
  std::string expected;
  // Defaults to false so that `ok` can leave it out; `err` sets it, which turns `expected` from a
  // debug form into an error message.
  bool fails = false;
};

Case ok(ScalarOp op, std::vector<Value> args, std::string debug) { return {op, std::move(args), std::move(debug)}; }
Case err(ScalarOp op, std::vector<Value> args, std::string message) {
  return {op, std::move(args), std::move(message), true};
}

// Renders a case as a call, for example `Plus(I64(1), F64(0.5))`, so a failure in a long table can
// be traced to its entry.
std::string describe(const Case& test_case) {
  std::string text(op_name(test_case.op));
  text += "(";
  for (size_t index = 0; index < test_case.args.size(); ++index) {
    if (index > 0) text += ", ";
    text += test_case.args[index].debug();
  }
  return text + ")";
}

void run_cases(const std::vector<Case>& cases) {
  for (const auto& test_case : cases) {
    // The trace lasts for one loop pass, so a failure names just the case that caused it.
    SCOPED_TRACE(describe(test_case));
    const Result<Value> result = eval(test_case.op, test_case.args);
    if (test_case.fails) {
      EXPECT_ERROR(result, test_case.expected);
    } else if (!result.ok()) {
      // This branch must come before the comparison below, which reads the value inside the result
      // and needs one to be there. The failure is non-fatal, so the remaining cases still run.
      ADD_FAILURE() << "unexpected error: " << result.error().to_string();
    } else {
      EXPECT_EQ(result->debug(), test_case.expected);
    }
  }
}

// Argument positions count from zero. With several arguments absent, the first absent one is
// reported: a binary operator given nothing names argument 0.
const std::string kMissing0 = "missing scalar op argument 0";
const std::string kMissing1 = "missing scalar op argument 1";
const std::string kMissing2 = "missing scalar op argument 2";

// Numbers and strings have no truth value here: apart from null, which stays null, only a boolean
// is accepted. The message quotes the refused value in debug form, unlike the fixed messages of
// the numeric casts.
TEST(ScalarCast, ToBool) {
  using enum ScalarOp;
  run_cases({
      ok(CastBool, {N()}, "Null"),
      ok(CastBool, {B(true)}, "Bool(true)"),
      ok(CastBool, {B(false)}, "Bool(false)"),
      err(CastBool, {I(1)}, "expected boolean expression, got I64(1)"),
      err(CastBool, {U(1)}, "expected boolean expression, got U64(1)"),
      err(CastBool, {F(1.0)}, "expected boolean expression, got F64(1.0)"),
      err(CastBool, {S("x")}, "expected boolean expression, got Str(\"x\")"),
      err(CastBool, {Value::list({N()})}, "expected boolean expression, got List([Null])"),
      err(CastBool, {}, kMissing0),
  });
}

// The two directions differ. Unsigned to signed keeps the 64 bits, so 2^63 becomes -2^63 and 2^64
// - 1 becomes -1, while signed to unsigned refuses negative values instead of wrapping them.
// Booleans, floats and numeric strings are not converted.
TEST(ScalarCast, ToIntegers) {
  using enum ScalarOp;
  run_cases({
      ok(CastI64, {N()}, "Null"),
      ok(CastI64, {I(-5)}, "I64(-5)"),
      ok(CastI64, {U(5)}, "I64(5)"),
      ok(CastI64, {U(9223372036854775808ull)}, "I64(-9223372036854775808)"),
      ok(CastI64, {U(kU64Max)}, "I64(-1)"),
      err(CastI64, {B(true)}, "expected integer"),
      err(CastI64, {F(1.0)}, "expected integer"),
      err(CastI64, {S("1")}, "expected integer"),
      err(CastI64, {Value::list({})}, "expected integer"),
      err(CastI64, {Value::structure({})}, "expected integer"),
      err(CastI64, {}, kMissing0),
      ok(CastU64, {N()}, "Null"),
      ok(CastU64, {I(0)}, "U64(0)"),
      ok(CastU64, {I(kI64Max)}, "U64(9223372036854775807)"),
      ok(CastU64, {U(kU64Max)}, "U64(18446744073709551615)"),
      err(CastU64, {I(-1)}, "expected unsigned integer"),
      err(CastU64, {B(false)}, "expected unsigned integer"),
      err(CastU64, {F(1.0)}, "expected unsigned integer"),
      err(CastU64, {S("1")}, "expected unsigned integer"),
      err(CastU64, {Value::list({})}, "expected unsigned integer"),
      err(CastU64, {}, kMissing0),
  });
}

// Large integers round to the nearest double rather than fail: 2^53 + 1 lies halfway between two
// doubles and goes to the even one, 2^53 = 9007199254740992. NaN and the sign of negative zero
// survive the cast.
TEST(ScalarCast, ToFloat) {
  using enum ScalarOp;
  run_cases({
      ok(CastF64, {N()}, "Null"),
      ok(CastF64, {I(-3)}, "F64(-3.0)"),
      ok(CastF64, {U(kU64Max)}, "F64(1.8446744073709552e19)"),
      ok(CastF64, {I((int64_t{1} << 53) + 1)}, "F64(9007199254740992.0)"),
      ok(CastF64, {F(kNaN)}, "F64(NaN)"),
      ok(CastF64, {F(-0.0)}, "F64(-0.0)"),
      err(CastF64, {B(true)}, "expected number"),
      err(CastF64, {S("1.5")}, "expected number"),
      err(CastF64, {Value::structure({})}, "expected number"),
      err(CastF64, {}, kMissing0),
  });
}

// The text of a float is not its debug form: 1.0 gives `1`, and 1e21 is written out in full digits
// without an exponent. Lists and structures become JSON, where NaN turns into `null`, keys come
// out sorted and the last of duplicate keys wins, so b=1, a=[], b=3 keeps b=3. A bare null stays
// null and does not become text.
TEST(ScalarCast, ToStr) {
  using enum ScalarOp;
  run_cases({
      ok(CastStr, {N()}, "Null"),
      ok(CastStr, {B(false)}, R"(Str("false"))"),
      ok(CastStr, {B(true)}, R"(Str("true"))"),
      ok(CastStr, {I(-3)}, R"(Str("-3"))"),
      ok(CastStr, {I(kI64Min)}, R"(Str("-9223372036854775808"))"),
      ok(CastStr, {U(kU64Max)}, R"(Str("18446744073709551615"))"),
      ok(CastStr, {F(1.0)}, R"(Str("1"))"),
      ok(CastStr, {F(0.1)}, R"(Str("0.1"))"),
      ok(CastStr, {F(2.5)}, R"(Str("2.5"))"),
      ok(CastStr, {F(-0.0)}, R"(Str("-0"))"),
      ok(CastStr, {F(1e21)}, R"(Str("1000000000000000000000"))"),
      ok(CastStr, {F(1.5e-5)}, R"(Str("0.000015"))"),
      ok(CastStr, {F(kNaN)}, R"(Str("NaN"))"),
      ok(CastStr, {F(kInf)}, R"(Str("inf"))"),
      ok(CastStr, {F(-kInf)}, R"(Str("-inf"))"),
      ok(CastStr, {S("a\n")}, R"(Str("a\n"))"),
      ok(CastStr, {Value::list({F(1.5), S("x"), F(kNaN)})}, R"(Str("[1.5,\"x\",null]"))"),
      ok(CastStr, {Value::structure({{"b", I(1)}, {"a", Value::list({})}, {"b", U(3)}})},
         R"(Str("{\"a\":[],\"b\":3}"))"),
      err(CastStr, {}, kMissing0),
  });
}

// Casting a string to a string must hand back the same stored text. Comparing debug forms would
// also pass for a fresh copy, so this test asks about identity.
TEST(ScalarCast, StrCastSharesTheText) {
  const Value text = S("shared");
  const Value args[] = {text};
  ASSERT_OK_AND_ASSIGN(const Value result, eval(ScalarOp::CastStr, args));
  EXPECT_TRUE(result.shared_str().same_text(text.shared_str()));
}

// Null counts as false and the result is a boolean, never null: true And null is false. A deciding
// first argument also skips the kind check of the second, so false And 1 succeeds while true And 1
// is an error.
TEST(ScalarLogic, AndOrOnEvaluatedValues) {
  using enum ScalarOp;
  run_cases({
      ok(And, {N()}, "Bool(false)"),  // the first argument decides; no second needed
      ok(And, {B(false), I(1)}, "Bool(false)"),
      ok(And, {B(true), B(true)}, "Bool(true)"),
      ok(And, {B(true), B(false)}, "Bool(false)"),
      ok(And, {B(true), N()}, "Bool(false)"),
      err(And, {B(true), I(1)}, "expected boolean expression, got I64(1)"),
      err(And, {S("a"), B(true)}, "expected boolean expression, got Str(\"a\")"),
      err(And, {B(true)}, kMissing1),
      err(And, {}, kMissing0),
      ok(Or, {B(true)}, "Bool(true)"),
      ok(Or, {B(true), I(1)}, "Bool(true)"),
      ok(Or, {B(false), B(true)}, "Bool(true)"),
      ok(Or, {N(), N()}, "Bool(false)"),
      ok(Or, {N(), B(true)}, "Bool(true)"),
      err(Or, {B(false), S("a")}, "expected boolean expression, got Str(\"a\")"),
      err(Or, {F(0.0), B(true)}, "expected boolean expression, got F64(0.0)"),
      err(Or, {B(false)}, kMissing1),
  });
}

// Equality answers with a boolean even for nulls and unlike kinds: null equals null, and true
// differs from 1. The orderings give null if either side is null, and refuse NaN or unlike kinds.
// Numbers of different kinds compare by value, so 3 <= -3 is false although the bits of -3 read as
// unsigned would be huge.
TEST(ScalarCompare, EqualityAndOrderings) {
  using enum ScalarOp;
  run_cases({
      ok(Eq, {I(1), F(1.0)}, "Bool(true)"),
      ok(Eq, {N(), N()}, "Bool(true)"),
      ok(Eq, {N(), I(0)}, "Bool(false)"),
      ok(Eq, {B(true), I(1)}, "Bool(false)"),
      ok(Eq, {F(kNaN), F(kNaN)}, "Bool(false)"),
      ok(NotEq, {I(1), U(1)}, "Bool(false)"),
      ok(NotEq, {N(), I(1)}, "Bool(true)"),
      ok(NotEq, {S("a"), S("b")}, "Bool(true)"),
      err(Eq, {I(1)}, kMissing1),
      err(NotEq, {}, kMissing0),
      ok(Lt, {N(), I(1)}, "Null"),
      ok(Lt, {I(1), N()}, "Null"),
      ok(GtEq, {N(), S("a")}, "Null"),
      ok(Lt, {I(1), I(2)}, "Bool(true)"),
      ok(Lt, {I(2), I(2)}, "Bool(false)"),
      ok(LtEq, {I(2), F(2.0)}, "Bool(true)"),
      ok(LtEq, {U(3), I(-3)}, "Bool(false)"),
      ok(Gt, {S("b"), S("a")}, "Bool(true)"),
      ok(Gt, {B(false), B(false)}, "Bool(false)"),
      ok(GtEq, {B(false), B(true)}, "Bool(false)"),
      ok(GtEq, {F(0.0), F(-0.0)}, "Bool(true)"),
      err(Lt, {S("a"), I(1)}, "cannot compare values"),
      err(Gt, {F(kNaN), I(1)}, "cannot compare values"),
      err(LtEq, {Value::list({}), Value::list({})}, "cannot compare values"),
      err(Lt, {N()}, kMissing1),  // presence is checked before nulls
      err(Gt, {}, kMissing0),
  });
}

// Integer results follow a 128-bit signed intermediate: its sign picks the kind, U64 for zero or
// more and I64 for negative, and its low 64 bits give the value. So 0 - (2^64 - 1) is negative
// with low bits 1, giving I64(1), and (2^64 - 1) + 1 gives U64(0). One float operand moves the
// whole operation to floats and changes the error to `expected number`. Missing arguments are
// noticed before nulls, and nulls before wrong kinds.
TEST(ScalarArithmetic, PlusMinusMultiply) {
  using enum ScalarOp;
  run_cases({
      ok(Minus, {U(3), U(5)}, "I64(-2)"),
      ok(Multiply, {I(-2), I(-3)}, "U64(6)"),
      ok(Plus, {I(-5), U(3)}, "I64(-2)"),
      ok(Plus, {I(2), I(3)}, "U64(5)"),
      ok(Plus, {U(kU64Max), I(1)}, "U64(0)"),
      ok(Plus, {U(kU64Max), U(kU64Max)}, "U64(18446744073709551614)"),
      ok(Minus, {I(kI64Min), I(1)}, "I64(9223372036854775807)"),
      ok(Minus, {I(0), U(kU64Max)}, "I64(1)"),
      ok(Minus, {I(kI64Min), U(kU64Max)}, "I64(-9223372036854775807)"),
      ok(Multiply, {U(kU64Max), I(-1)}, "I64(1)"),
      ok(Multiply, {I(kI64Min), I(kI64Min)}, "U64(0)"),
      ok(Multiply, {I(kI64Min), U(kU64Max)}, "I64(-9223372036854775808)"),
      // (2^64 - 1)^2 leaves the signed 128-bit range; its low 128 bits read
      // as signed are -2^65 + 1.
      ok(Multiply, {U(kU64Max), U(kU64Max)}, "I64(1)"),
      ok(Multiply, {U(uint64_t{1} << 32), U(uint64_t{1} << 32)}, "U64(0)"),
      ok(Plus, {I(1), F(0.5)}, "F64(1.5)"),
      ok(Minus, {F(0.5), U(1)}, "F64(-0.5)"),
      ok(Multiply, {I(3), F(0.5)}, "F64(1.5)"),
      ok(Plus, {F(kInf), F(-kInf)}, "F64(NaN)"),
      ok(Plus, {N(), S("a")}, "Null"),
      ok(Multiply, {B(true), N()}, "Null"),
      err(Plus, {B(true), I(1)}, "expected integer"),
      err(Plus, {I(1), S("1")}, "expected integer"),
      err(Minus, {Value::list({}), I(1)}, "expected integer"),
      err(Plus, {S("a"), F(1.0)}, "expected number"),
      err(Plus, {F(1.0), B(true)}, "expected number"),
      err(Plus, {I(1)}, kMissing1),
      err(Plus, {N()}, kMissing1),
      err(Multiply, {}, kMissing0),
      ok(Plus, {I(1), I(2), S("ignored")}, "U64(3)"),
  });
}

// Both operands become floats, even two integers, so 1 / 2 is 0.5 and a zero divisor gives an
// infinity or NaN instead of an error. Null is refused here, whereas `Plus`, `Minus` and
// `Multiply` pass it on.
TEST(ScalarArithmetic, Divide) {
  using enum ScalarOp;
  run_cases({
      ok(Divide, {I(1), I(2)}, "F64(0.5)"),
      ok(Divide, {I(1), I(0)}, "F64(inf)"),
      ok(Divide, {I(-1), U(0)}, "F64(-inf)"),
      ok(Divide, {F(0.0), I(0)}, "F64(NaN)"),
      ok(Divide, {U(kU64Max), F(2.0)}, "F64(9.223372036854776e18)"),
      err(Divide, {N(), I(1)}, "expected number"),
      err(Divide, {I(1), N()}, "expected number"),
      err(Divide, {N()}, "expected number"),  // argument 0 is converted before argument 1 is looked for
      err(Divide, {S("1"), I(1)}, "expected number"),
      err(Divide, {I(1)}, kMissing1),
      err(Divide, {}, kMissing0),
  });
}

// The remainder takes the dividend's sign, so -7 mod 3 is -1, and the result is I64 even for two
// unsigned operands. It is computed on true values and then cut to 64 bits: (2^64 - 2) mod (2^64 -
// 1) is 2^64 - 2, which reads as -2. The minimum mod -1 must give 0, a case that is undefined for
// plain 64-bit operands in C++.
TEST(ScalarArithmetic, Modulus) {
  using enum ScalarOp;
  run_cases({
      ok(Modulus, {I(-7), I(3)}, "I64(-1)"),
      ok(Modulus, {U(7), I(-3)}, "I64(1)"),
      ok(Modulus, {U(7), U(3)}, "I64(1)"),
      ok(Modulus, {I(7), I(-3)}, "I64(1)"),
      ok(Modulus, {I(kI64Min), I(-1)}, "I64(0)"),
      ok(Modulus, {U(kU64Max), U(uint64_t{1} << 63)}, "I64(9223372036854775807)"),
      ok(Modulus, {U(kU64Max - 1), U(kU64Max)}, "I64(-2)"),
      ok(Modulus, {I(kI64Min), U(kU64Max)}, "I64(-9223372036854775808)"),
      err(Modulus, {I(7), I(0)}, "modulus by zero"),
      err(Modulus, {U(0), U(0)}, "modulus by zero"),
      err(Modulus, {F(7.0), I(3)}, "expected integer"),
      err(Modulus, {I(7), F(3.0)}, "expected integer"),
      err(Modulus, {N(), I(1)}, "expected integer"),
      err(Modulus, {I(1), N()}, "expected integer"),
      err(Modulus, {B(true), I(1)}, "expected integer"),
      err(Modulus, {F(7.0)}, "expected integer"),  // the dividend is checked before the divisor is looked for
      err(Modulus, {I(7)}, kMissing1),
      err(Modulus, {}, kMissing0),
  });
}

// Signed operands are accepted when not negative, and results are U64: 6 xor 3 is 110 xor 011 =
// 101, or 5. A null on either side wins over a wrong kind on the other, but a missing argument is
// reported even when the first is null.
TEST(ScalarBitwise, AndOrXor) {
  using enum ScalarOp;
  run_cases({
      ok(BitXor, {U(6), I(3)}, "U64(5)"),
      ok(BitAnd, {U(6), U(3)}, "U64(2)"),
      ok(BitOr, {I(4), I(1)}, "U64(5)"),
      ok(BitAnd, {I(kI64Max), U(kU64Max)}, "U64(9223372036854775807)"),
      ok(BitOr, {N(), U(1)}, "Null"),
      ok(BitOr, {U(1), N()}, "Null"),
      ok(BitXor, {N(), S("a")}, "Null"),
      err(BitAnd, {I(-1), U(1)}, "expected unsigned integer"),
      err(BitAnd, {U(1), I(-1)}, "expected unsigned integer"),
      err(BitOr, {F(1.0), U(1)}, "expected unsigned integer"),
      err(BitXor, {U(1), B(true)}, "expected unsigned integer"),
      err(BitAnd, {U(1)}, kMissing1),
      err(BitAnd, {N()}, kMissing1),
      err(BitOr, {}, kMissing0),
  });
}

// With value 5 (101), mask 2 (010) shares no bit and yields 0, while mask 4 (100) does and yields
// the third argument unchanged, whatever its kind. That argument is therefore reported missing
// only when bits meet. A null value or mask is an error, not a null result.
TEST(ScalarMaskIfAny, PassesTheThirdArgumentWhenBitsMeet) {
  using enum ScalarOp;
  const std::string value_error = "mask_if_any value must be an unsigned integer";
  const std::string mask_error = "mask_if_any mask must be an unsigned integer";
  run_cases({
      ok(MaskIfAny, {U(5), U(2)}, "U64(0)"),  // the third argument is not needed
      ok(MaskIfAny, {U(5), U(4), S("x")}, R"(Str("x"))"),
      ok(MaskIfAny, {I(5), I(4), N()}, "Null"),
      ok(MaskIfAny, {U(kU64Max), U(1), Value::list({I(1)})}, "List([I64(1)])"),
      err(MaskIfAny, {N(), U(1), I(1)}, value_error),
      err(MaskIfAny, {I(-1), U(1), I(1)}, value_error),
      err(MaskIfAny, {F(1.0), U(1), I(1)}, value_error),
      err(MaskIfAny, {N()}, value_error),  // the value is checked before the mask is looked for
      err(MaskIfAny, {U(5), N(), I(1)}, mask_error),
      err(MaskIfAny, {U(5), F(4.0), I(1)}, mask_error),
      err(MaskIfAny, {U(5), U(4)}, kMissing2),
      err(MaskIfAny, {U(5)}, kMissing1),
      err(MaskIfAny, {}, kMissing0),
  });
}

// `Not` treats null as false and so returns true for it. The null tests accept other kinds without
// error, and an empty string is not null.
TEST(ScalarUnary, NotAndNullTests) {
  using enum ScalarOp;
  run_cases({
      ok(Not, {N()}, "Bool(true)"),
      ok(Not, {B(true)}, "Bool(false)"),
      ok(Not, {B(false), S("ignored")}, "Bool(true)"),
      err(Not, {I(0)}, "expected boolean expression, got I64(0)"),
      err(Not, {}, kMissing0),
      ok(IsNull, {N()}, "Bool(true)"),
      ok(IsNull, {I(0)}, "Bool(false)"),
      ok(IsNotNull, {N()}, "Bool(false)"),
      ok(IsNotNull, {S("")}, "Bool(true)"),
      err(IsNull, {}, kMissing0),
      err(IsNotNull, {}, kMissing0),
  });
}

// The names must stay in the enum's order from `And` to `BitXor`, because the expected number
// starts at `And` and rises by one per name. Reordering the enum or the list breaks the match.
TEST(ScalarParse, BinaryOpNames) {
  const char* names[] = {"And",   "Or",       "Eq",     "NotEq",   "Lt",     "LtEq",  "Gt",    "GtEq",
                         "Plus",  "Minus",    "Multiply", "Divide", "Modulus", "BitAnd", "BitOr", "BitXor"};
  uint8_t expected_value = static_cast<uint8_t>(ScalarOp::And);
  for (const char* name : names) {
    ASSERT_OK_AND_ASSIGN(const ScalarOp op, parse_binary_op(name));
    EXPECT_EQ(static_cast<uint8_t>(op), expected_value) << name;
    EXPECT_EQ(op_name(op), name);
    ++expected_value;
  }
}

// Matching is exact: case and trailing spaces count, and real operators that are not binary, such
// as `Not`, are refused too. The message escapes the name, so a quote and a newline appear as `\"`
// and `\n`.
TEST(ScalarParse, RefusesOtherNames) {
  const std::pair<std::string, std::string> cases[] = {
      {"plus", R"(unsupported binary op "plus")"},
      {"PLUS", R"(unsupported binary op "PLUS")"},
      {"Not", R"(unsupported binary op "Not")"},
      {"MaskIfAny", R"(unsupported binary op "MaskIfAny")"},
      {"", R"(unsupported binary op "")"},
      {"Eq ", R"(unsupported binary op "Eq ")"},
      {"a\"b\n", R"(unsupported binary op "a\"b\n")"},
  };
  for (const auto& [name, message] : cases) {
    EXPECT_ERROR(parse_binary_op(name), message);
  }
}

// Each name's index is the operator's numeric value, starting with `CastBool` at 0. An operator
// inserted into the enum needs its name at the same position here, or the later entries stop
// matching.
TEST(ScalarParse, EveryOpHasItsName) {
  const char* names[] = {"CastBool", "CastI64", "CastU64", "CastF64", "CastStr", "And",       "Or",
                         "Eq",       "NotEq",   "Lt",      "LtEq",    "Gt",      "GtEq",      "Plus",
                         "Minus",    "Multiply", "Divide", "Modulus", "BitAnd",  "BitOr",     "BitXor",
                         "MaskIfAny", "Not",    "IsNull",  "IsNotNull"};
  for (uint8_t value = 0; value < std::size(names); ++value) {
    EXPECT_EQ(op_name(static_cast<ScalarOp>(value)), names[value]);
  }
  EXPECT_EQ(cast_op(CastType::Str), ScalarOp::CastStr);
}

}  // namespace
}  // namespace korvane::dsl::ops::scalar
