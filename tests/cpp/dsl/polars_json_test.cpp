/*
 * Feeds small hand-written JSON texts to parse_polars_json and compares either the rendered
 * expression tree or the exact error message, for dispatch, columns, literals, operators, casts,
 * aliases, ternaries and the Korv extension. Most cases sit in tables of input and expected
 * outcome given to expect_trees and expect_errors; loops build the text where only a name varies.
 * Because messages are compared in full, many inputs carry two faults at once, and the one
 * reported pins the order of the parser's checks. The last tests bound nesting twice, once for
 * JSON text in the reader and once for expression trees, which parse_expr also enforces on JSON
 * values built in memory.
 */
#include "korvane/dsl/polars_json.hpp"

#include <cmath>
#include <string>
#include <utility>

#include "polars_cases.hpp"
#include "korvane/json_read.hpp"
#include "korvane/json_text.hpp"
#include "korvane_test.hpp"

namespace korvane::dsl::polars_json {
namespace {

using nlohmann::json;
using test::ErrorCase;
using test::expect_errors;
using test::expect_trees;
using test::render;

// The current element has two spellings, the bare string "Element" and a Column with an empty
// name. The empty name therefore has to be recognised before the scope.field rule, which would
// refuse it for having no dot.
TEST(PolarsJsonDispatch, ElementAndNonObjects) {
  expect_trees({
      {R"("Element")", "Element"},
      {R"({"Column": ""})", "Element"},
  });
  // "Element" is matched with its exact case, and other strings fail like numbers, null or arrays.
  // An array around a valid expression is not unwrapped.
  expect_errors({
      {R"("element")", "expected expression object"},
      {R"("Column")", "expected expression object"},
      {"5", "expected expression object"},
      {"null", "expected expression object"},
      {"true", "expected expression object"},
      {R"([{"Column": "src.a"}])", "expected expression object"},
  });
}

// An object may hold several known keys, and a fixed order picks one whatever their order in the
// text. BinaryExpr, Cast and Alias are passed over when their value has the wrong JSON type, so a
// later key can still win; Column, Ternary and Korv claim the object by their mere presence and
// then report a bad value as an error.
TEST(PolarsJsonDispatch, FirstApplicableKeyDecidesAndOthersAreIgnored) {
  expect_trees({
      // Column comes first even when a valid Literal is present.
      {R"({"Literal": {"Dyn": {"Int": 1}}, "Column": "src.a"})", R"(Column(Src "a"))"},
      {R"({"Literal": {"Dyn": {"Int": 1}}, "Ternary": 5})", "Literal(I64(1))"},
      // BinaryExpr and Cast apply only to objects, Alias only to arrays.
      {R"({"BinaryExpr": "x", "Ternary": {"predicate": "Element", "truthy": "Element", "falsy": "Element"}})",
       "Ternary(Element, Element, Element)"},
      {R"({"Cast": [1], "Alias": [{"Column": "src.a"}, "n"]})", R"(Alias("n", Column(Src "a")))"},
      {R"({"Alias": {"a": 1}, "Korv": {"MaskIfAny": {"value": "Element", "mask": "Element", "then": "Element"}}})",
       "Scalar(MaskIfAny, [Element, Element, Element])"},
      // Keys that come later in the order lose to earlier ones.
      {R"({"Function": {}, "Korv": {"MaskIfAny": {"value": "Element", "mask": "Element", "then": "Element"}}})",
       "Scalar(MaskIfAny, [Element, Element, Element])"},
      {R"({"Explode": 1, "Ternary": {"predicate": "Element", "truthy": "Element", "falsy": "Element"}})",
       "Ternary(Element, Element, Element)"},
      {R"({"extra": 1, "Column": "edge.w"})", R"(Column(Edge "w"))"},
      // A repeated key keeps its last value.
      {R"({"Column": "src.a", "Column": "src.b"})", R"(Column(Src "b"))"},
  });
  // Column decides even when its value is bad.
  expect_errors({
      {R"({"Column": 5, "Literal": {"Dyn": {"Int": 1}}})", "Column must be a string"},
  });
}

TEST(PolarsJsonDispatch, UnknownShapesFailWithTheWholeObjectAsCompactJson) {
  expect_errors({
      {"{}", "unsupported Polars expression JSON: {}"},
      {R"({"BinaryExpr": "x"})", R"(unsupported Polars expression JSON: {"BinaryExpr":"x"})"},
      {R"({"Cast": 1})", R"(unsupported Polars expression JSON: {"Cast":1})"},
      {R"({"Alias": {"a": 1}})", R"(unsupported Polars expression JSON: {"Alias":{"a":1}})"},
      {R"({"Foo": 1, "Bar": [1, 2.5, -0, "x\n"]})",
       R"(unsupported Polars expression JSON: {"Bar":[1,2.5,-0.0,"x\n"],"Foo":1})"},
      {R"({"Field": ["x"]})", R"(unsupported Polars expression JSON: {"Field":["x"]})"},
      // A nested failure is returned unchanged, without context.
      {R"({"Alias": [{"Agg": {"Sum": "Element"}}, "n"]})",
       R"(unsupported Polars expression JSON: {"Agg":{"Sum":"Element"}})"},
  });
}

// The name is split at its first dot: "edge.weight.kg" gives scope Edge and field "weight.kg", and
// "state.." gives field ".". The field may be empty. An exact field "id" becomes a dedicated
// column for src, dest and edge, while "state.id" stays an ordinary State field and "src.ids" an
// ordinary Src field.
TEST(PolarsJsonColumn, Names) {
  expect_trees({
      {R"({"Column": "src.id"})", "Column(SrcId)"},
      {R"({"Column": "dest.id"})", "Column(DestId)"},
      {R"({"Column": "edge.id"})", "Column(EdgeId)"},
      {R"({"Column": "src.ids"})", R"(Column(Src "ids"))"},
      {R"({"Column": "dest.kind"})", R"(Column(Dest "kind"))"},
      {R"({"Column": "edge.weight.kg"})", R"(Column(Edge "weight.kg"))"},
      {R"({"Column": "state.id"})", R"(Column(State "id"))"},
      {R"({"Column": "src."})", R"(Column(Src ""))"},
      {R"({"Column": "state.."})", R"(Column(State "."))"},
  });
  // The checks run from type to dot to scope. Scopes are case-sensitive, so "Src.x" is unknown,
  // and ".x" fails on its empty scope, not on a missing dot. Names are quoted and escaped in the
  // messages.
  expect_errors({
      {R"({"Column": 5})", "Column must be a string"},
      {R"({"Column": null})", "Column must be a string"},
      {R"({"Column": "weight"})", R"(column "weight" must use scope.field)"},
      {R"({"Column": "we\"ird"})", R"(column "we\"ird" must use scope.field)"},
      {R"({"Column": "node.x"})", R"(unknown column scope "node" in "node.x")"},
      {R"({"Column": "Src.x"})", R"(unknown column scope "Src" in "Src.x")"},
      {R"({"Column": ".x"})", R"(unknown column scope "" in ".x")"},
      {R"({"Column": "id.src"})", R"(unknown column scope "id" in "id.src")"},
  });
}

// A literal is a wrapper around a body, and the body's key decides the kind. Int and UInt reach
// the full limits of their 64-bit types. Null ignores its payload, so 7 does as well as "Null".
// Float also takes integers: 5 becomes 5.0, and 18446744073709551616, one more than a u64 can
// hold, becomes 1.8446744073709552e19.
TEST(PolarsJsonLiteral, ScalarKindsAndWrappers) {
  expect_trees({
      {R"({"Literal": {"Dyn": {"Int": 5}}})", "Literal(I64(5))"},
      {R"({"Literal": {"Scalar": {"Int": -9223372036854775808}}})", "Literal(I64(-9223372036854775808))"},
      {R"({"Literal": {"Value": {"Int": 9223372036854775807}}})", "Literal(I64(9223372036854775807))"},
      {R"({"Literal": {"Dyn": {"UInt": 18446744073709551615}}})", "Literal(U64(18446744073709551615))"},
      {R"({"Literal": {"Dyn": {"UInt": 0}}})", "Literal(U64(0))"},
      {R"({"Literal": {"Dyn": {"Float": 1.5}}})", "Literal(F64(1.5))"},
      {R"({"Literal": {"Dyn": {"Float": 5}}})", "Literal(F64(5.0))"},
      {R"({"Literal": {"Dyn": {"Float": -5}}})", "Literal(F64(-5.0))"},
      {R"({"Literal": {"Dyn": {"Float": -0}}})", "Literal(F64(-0.0))"},
      {R"({"Literal": {"Dyn": {"Float": 18446744073709551616}}})", "Literal(F64(1.8446744073709552e19))"},
      {R"({"Literal": {"Scalar": {"String": "a\"b"}}})", R"(Literal(Str("a\"b")))"},
      {R"({"Literal": {"Scalar": {"Boolean": false}}})", "Literal(Bool(false))"},
      {R"({"Literal": {"Scalar": {"Null": "Null"}}})", "Literal(Null)"},
      {R"({"Literal": {"Dyn": {"Null": 7}}})", "Literal(Null)"},
      // Wrapper order: Value, then Scalar, then Dyn.
      {R"({"Literal": {"Dyn": {"Int": 1}, "Scalar": {"Int": 2}, "Value": {"Int": 3}}})", "Literal(I64(3))"},
      {R"({"Literal": {"Dyn": {"Int": 1}, "Scalar": {"Int": 2}}})", "Literal(I64(2))"},
      // Body key order: String, Boolean, Null, Int, UInt, Float, List.
      {R"({"Literal": {"Dyn": {"Int": 5, "String": "s"}}})", R"(Literal(Str("s")))"},
      {R"({"Literal": {"Dyn": {"Null": 1, "Boolean": true}}})", "Literal(Bool(true))"},
      {R"({"Literal": {"Dyn": {"Int": 5, "Null": 1}}})", "Literal(Null)"},
      {R"({"Literal": {"Dyn": {"UInt": "bad", "Int": 5}}})", "Literal(I64(5))"},
      {R"({"Literal": {"Dyn": {"Float": "bad", "UInt": 5}}})", "Literal(U64(5))"},
      {R"({"Literal": {"Dyn": {"List": "bad", "Float": 2}}})", "Literal(F64(2.0))"},
      {R"({"Literal": {"Dyn": {"Int": 1, "Decimal": 2}}})", "Literal(I64(1))"},
  });
}

// The width in the key is not kept in the tree: Int8 and Int64 both give I64, UInt8 and UInt64
// both give U64. Float32 is the one that can change the value, since 0.1 has no exact 32-bit form;
// 1.5 has one and comes through unchanged.
TEST(PolarsJsonLiteral, FixedWidthSpellingsOfIntegerAndFloatLiterals) {
  expect_trees({
      {R"({"Literal": {"Scalar": {"Int8": -3}}})", "Literal(I64(-3))"},
      {R"({"Literal": {"Scalar": {"Int16": 300}}})", "Literal(I64(300))"},
      {R"({"Literal": {"Scalar": {"Int32": 5}}})", "Literal(I64(5))"},
      {R"({"Literal": {"Scalar": {"Int64": -9223372036854775808}}})", "Literal(I64(-9223372036854775808))"},
      {R"({"Literal": {"Scalar": {"UInt8": 7}}})", "Literal(U64(7))"},
      {R"({"Literal": {"Scalar": {"UInt16": 7}}})", "Literal(U64(7))"},
      {R"({"Literal": {"Scalar": {"UInt32": 7}}})", "Literal(U64(7))"},
      {R"({"Literal": {"Scalar": {"UInt64": 18446744073709551615}}})", "Literal(U64(18446744073709551615))"},
      {R"({"Literal": {"Scalar": {"Float64": 0.1}}})", "Literal(F64(0.1))"},
      // A 32-bit float literal is the 32-bit value, widened.
      {R"({"Literal": {"Scalar": {"Float32": 0.1}}})", "Literal(F64(0.10000000149011612))"},
      {R"({"Literal": {"Scalar": {"Float32": 1.5}}})", "Literal(F64(1.5))"},
      // The names of the grammar come first.
      {R"({"Literal": {"Scalar": {"Int64": 1, "UInt": 2}}})", "Literal(U64(2))"},
  });
  // The messages name the general kind, not the key that was written, so a bad Int32 is reported
  // as an Int literal. 9223372036854775808 is one above the largest i64.
  expect_errors({
      {R"({"Literal": {"Scalar": {"Int64": 9223372036854775808}}})", "Int literal must be i64"},
      {R"({"Literal": {"Scalar": {"Int32": 1.5}}})", "Int literal must be i64"},
      {R"({"Literal": {"Scalar": {"UInt8": -1}}})", "UInt literal must be u64"},
      {R"({"Literal": {"Scalar": {"Float32": null}}})", "Float literal must be f64"},
      {R"({"Literal": {"Scalar": {"Float64": "1"}}})", "Float literal must be f64"},
  });
}

TEST(PolarsJsonLiteral, Errors) {
  // The wording tells how far the parser got: plain "unsupported literal" when no known wrapper is
  // found, "literal must be object" when the wrapper's value is not an object, and the body
  // appended when none of its keys is known. The first wrapper in order is final: a Value holding
  // an array fails even though a valid Dyn stands beside it. Int and UInt refuse 5.0, 1.0 and -0,
  // because the reader holds those as floats.
  expect_errors({
      {R"({"Literal": {"Int": 5}})", "unsupported literal"},
      {R"({"Literal": 5})", "unsupported literal"},
      {R"({"Literal": "Null"})", "unsupported literal"},
      {R"({"Literal": [{"Int": 5}]})", "unsupported literal"},
      {R"({"Literal": {"Dyn": 5}})", "literal must be object"},
      {R"({"Literal": {"Dyn": null}})", "literal must be object"},
      {R"({"Literal": {"Value": [1], "Dyn": {"Int": 1}}})", "literal must be object"},
      {R"({"Literal": {"Dyn": {"Decimal": 1}}})", R"(unsupported literal {"Decimal":1})"},
      {R"({"Literal": {"Dyn": {}}})", "unsupported literal {}"},
      {R"({"Literal": {"Series": [1, 2]}})", "unsupported literal"},
      {R"({"Literal": {"Scalar": {"String": 5}}})", "String literal must be string"},
      {R"({"Literal": {"Scalar": {"Boolean": 1}}})", "Boolean literal must be bool"},
      {R"({"Literal": {"Scalar": {"Boolean": "true"}}})", "Boolean literal must be bool"},
      {R"({"Literal": {"Scalar": {"Int": 5.0}}})", "Int literal must be i64"},
      {R"({"Literal": {"Dyn": {"Int": 9223372036854775808}}})", "Int literal must be i64"},
      {R"({"Literal": {"Dyn": {"Int": -9223372036854775809}}})", "Int literal must be i64"},
      {R"({"Literal": {"Dyn": {"Int": -0}}})", "Int literal must be i64"},
      {R"({"Literal": {"Dyn": {"Int": "5"}}})", "Int literal must be i64"},
      {R"({"Literal": {"Dyn": {"UInt": -1}}})", "UInt literal must be u64"},
      {R"({"Literal": {"Dyn": {"UInt": 1.0}}})", "UInt literal must be u64"},
      {R"({"Literal": {"Dyn": {"UInt": -0}}})", "UInt literal must be u64"},
      {R"({"Literal": {"Dyn": {"UInt": 18446744073709551616}}})", "UInt literal must be u64"},
      {R"({"Literal": {"Dyn": {"Float": null}}})", "Float literal must be f64"},
      {R"({"Literal": {"Dyn": {"Float": true}}})", "Float literal must be f64"},
  });
}

// Guards the path from the text -0 to the stored double; going through an integer on the way would
// lose the sign.
TEST(PolarsJsonLiteral, NegativeZeroFloatKeepsItsSign) {
  ASSERT_OK_AND_ASSIGN(auto expr, parse_polars_json(R"({"Literal": {"Dyn": {"Float": -0}}})"));
  const Value& value = expr.as<Expr<ColumnRef>::Literal>()->value;
  ASSERT_TRUE(value.is_f64());
  // The sign bit is tested because -0.0 == 0.0 is true, so comparing values could not tell the two
  // apart.
  EXPECT_TRUE(std::signbit(value.f64_value()));
}

// Calls parse_byte_array directly on JSON values, so its rules can be checked without the bytes
// also having to be a list that decodes.
TEST(PolarsJsonLiteral, ByteArrays) {
  const std::pair<const char*, std::vector<uint8_t>> good[] = {
      {"[]", {}},
      {"[0, 1, 255]", {0, 1, 255}},
  };
  for (const auto& [text, bytes] : good) {
    SCOPED_TRACE(text);
    // The reader's namespace is spelled out in full because plain json in this scope names the
    // nlohmann::json type.
    ASSERT_OK_AND_ASSIGN(json value, korvane::json::read(text));
    ASSERT_OK_AND_ASSIGN(auto parsed, parse_byte_array(value));
    EXPECT_EQ(parsed, bytes);
  }
  // There are three kinds of fault: the value is no array, an entry is no unsigned integer, or an
  // entry is unsigned but above 255. Thus 256 and -1 give different messages, and -0 counts as no
  // integer because it is read as a float.
  const ErrorCase bad[] = {
      {R"({"a": 1})", "List literal must be an Arrow IPC byte array"},
      {"5", "List literal must be an Arrow IPC byte array"},
      {"[1, 256]", "Arrow IPC byte array entries must fit in u8: out of range integral type conversion attempted"},
      {"[1, -1]", "Arrow IPC byte array entries must be unsigned integers"},
      {"[1.5]", "Arrow IPC byte array entries must be unsigned integers"},
      {"[1.0]", "Arrow IPC byte array entries must be unsigned integers"},
      {"[-0]", "Arrow IPC byte array entries must be unsigned integers"},
      {R"(["1"])", "Arrow IPC byte array entries must be unsigned integers"},
      {"[null]", "Arrow IPC byte array entries must be unsigned integers"},
      // The first bad entry decides.
      {"[256, -1]", "Arrow IPC byte array entries must fit in u8: out of range integral type conversion attempted"},
      {"[-1, 256]", "Arrow IPC byte array entries must be unsigned integers"},
  };
  for (const auto& c : bad) {
    SCOPED_TRACE(c.json);
    ASSERT_OK_AND_ASSIGN(json value, korvane::json::read(c.json));
    EXPECT_ERROR(parse_byte_array(value), c.message);
  }
  // Inside a literal the same errors reach the caller unchanged.
  expect_errors({
      {R"({"Literal": {"Scalar": {"List": 5}}})", "List literal must be an Arrow IPC byte array"},
      {R"({"Literal": {"Scalar": {"List": [256]}}})",
       "Arrow IPC byte array entries must fit in u8: out of range integral type conversion attempted"},
      {R"({"Literal": {"Scalar": {"List": [1.5]}}})", "Arrow IPC byte array entries must be unsigned integers"},
  });
}

// The bytes 1, 2, 3 each fit in u8, so they pass the byte-array checks and the failure has to come
// from decoding them.
TEST(PolarsJsonLiteral, ListLiteralBytesThatAreNoIpcStreamFailInTheDecoder) {
  auto parsed = parse_polars_json(R"({"Literal": {"Scalar": {"List": [1, 2, 3]}}})");
  // Stops the test here if parsing succeeded, since there would be no error to read on the next
  // line.
  ASSERT_FALSE(parsed.ok());
  EXPECT_EQ(parsed.error().message(), "invalid Polars Arrow IPC list literal");
}

// These operator names are carried into the tree unchanged.
TEST(PolarsJsonBinary, OperatorsOfTheTable) {
  const char* names[] = {"And",   "Or",    "Eq",       "NotEq",  "Lt",      "LtEq",   "Gt",    "GtEq",
                         "Plus",  "Minus", "Multiply", "Divide", "Modulus", "BitAnd", "BitOr", "BitXor"};
  for (const char* name : names) {
    // The two operands differ on purpose: with Element on both sides, a swap of left and right
    // would render the same.
    const std::string text =
        std::string(R"({"BinaryExpr": {"left": {"Column": "edge.w"}, "op": ")") + name + R"(", "right": "Element"}})";
    SCOPED_TRACE(text);
    ASSERT_OK_AND_ASSIGN(auto expr, parse_polars_json(text));
    EXPECT_EQ(render(expr), std::string("Scalar(") + name + R"(, [Column(Edge "w"), Element]))");
  }
}

// Several spellings collapse into one operator, so the tree no longer tells which was written:
// EqValidity and Eq both render as Eq, and Xor becomes BitXor.
TEST(PolarsJsonBinary, PolarsSpellingsOfTheSameOperators) {
  const std::pair<const char*, const char*> spellings[] = {
      {"TrueDivide", "Divide"},  {"Xor", "BitXor"},         {"LogicalAnd", "And"},
      {"LogicalOr", "Or"},       {"EqValidity", "Eq"},      {"NotEqValidity", "NotEq"},
  };
  for (const auto& [polars, op] : spellings) {
    const std::string text = std::string(R"({"BinaryExpr": {"left": "Element", "op": ")") + polars +
                             R"(", "right": {"Literal": {"Dyn": {"Int": 2}}}}})";
    SCOPED_TRACE(text);
    ASSERT_OK_AND_ASSIGN(auto expr, parse_polars_json(text));
    EXPECT_EQ(render(expr), std::string("Scalar(") + op + ", [Element, Literal(I64(2))])");
  }
}

// The operator is settled before the operands: "Pow" is refused although both are absent. Then
// left is looked up and parsed before right is looked up, so {"op": "Plus", "left": 5} reports the
// bad left and not the missing right.
TEST(PolarsJsonBinary, ErrorsInCheckOrder) {
  expect_errors({
      {R"({"BinaryExpr": {}})", "binary op must be a string"},
      {R"({"BinaryExpr": {"op": 5, "left": "Element", "right": "Element"}})", "binary op must be a string"},
      {R"({"BinaryExpr": {"op": "plus", "left": "Element", "right": "Element"}})", R"(unsupported binary op "plus")"},
      {R"({"BinaryExpr": {"op": "FloorDivide", "left": "Element", "right": "Element"}})",
       R"(unsupported binary op "FloorDivide")"},
      {R"({"BinaryExpr": {"op": "Pow"}})", R"(unsupported binary op "Pow")"},
      {R"({"BinaryExpr": {"op": "Plus", "right": "Element"}})", "BinaryExpr missing left"},
      {R"({"BinaryExpr": {"op": "Plus", "left": 5}})", "expected expression object"},
      {R"({"BinaryExpr": {"op": "Plus", "left": "Element"}})", "BinaryExpr missing right"},
      {R"({"BinaryExpr": {"op": "Plus", "left": "Element", "right": {"Column": "x"}}})",
       R"(column "x" must use scope.field)"},
  });
}

// Thirteen dtype names map onto five cast operators. Integer and float widths are dropped, so a
// cast to Int8 is the same CastI64 as one to Int64. The "Strict" option leaves no trace in the
// rendered tree.
TEST(PolarsJsonCast, Targets) {
  const std::pair<const char*, const char*> dtypes[] = {
      {"Boolean", "CastBool"}, {"Int8", "CastI64"},    {"Int16", "CastI64"},   {"Int32", "CastI64"},
      {"Int64", "CastI64"},    {"UInt8", "CastU64"},   {"UInt16", "CastU64"},  {"UInt32", "CastU64"},
      {"UInt64", "CastU64"},   {"Float32", "CastF64"}, {"Float64", "CastF64"}, {"Utf8", "CastStr"},
      {"String", "CastStr"},
  };
  for (const auto& [dtype, op] : dtypes) {
    const std::string text = std::string(R"({"Cast": {"expr": {"Column": "src.a"}, "dtype": {"Literal": ")") + dtype +
                             R"("}, "options": "Strict"}})";
    SCOPED_TRACE(text);
    ASSERT_OK_AND_ASSIGN(auto expr, parse_polars_json(text));
    EXPECT_EQ(render(expr), std::string("Scalar(") + op + R"(, [Column(Src "a")]))");
  }
}

// The dtype is checked completely before expr is looked up: an object with the unknown dtype
// "Date" and no expr reports the dtype, and the missing expr shows only once the dtype is a known
// one.
TEST(PolarsJsonCast, ErrorsInCheckOrder) {
  expect_errors({
      {R"({"Cast": {}})", "Cast missing dtype"},
      {R"({"Cast": {"expr": "Element"}})", "Cast missing dtype"},
      {R"({"Cast": {"expr": "Element", "dtype": "Int64"}})", "only literal cast dtypes are supported"},
      {R"({"Cast": {"expr": "Element", "dtype": {"Literal": {"List": "Int64"}}}})",
       "only literal cast dtypes are supported"},
      {R"({"Cast": {"expr": "Element", "dtype": {"Other": "Int64"}}})", "only literal cast dtypes are supported"},
      {R"({"Cast": {"expr": "Element", "dtype": {"Literal": "Date"}}})", R"(unsupported cast dtype "Date")"},
      {R"({"Cast": {"expr": "Element", "dtype": {"Literal": "int64"}}})", R"(unsupported cast dtype "int64")"},
      {R"({"Cast": {"dtype": {"Literal": "Date"}}})", R"(unsupported cast dtype "Date")"},
      {R"({"Cast": {"dtype": {"Literal": "Int64"}}})", "Cast missing expr"},
      {R"({"Cast": {"dtype": {"Literal": "Int64"}, "expr": 5}})", "expected expression object"},
  });
}

TEST(PolarsJsonAlias, ArityThenNameThenInner) {
  expect_trees({
      {R"({"Alias": [{"Column": "src.a"}, "n"]})", R"(Alias("n", Column(Src "a")))"},
      {R"({"Alias": ["Element", ""]})", R"(Alias("", Element))"},
  });
  // The third input has three faults, a bad inner expression, a name that is no string and one
  // entry too many, and reports the count. With the count right the name is reported, and the
  // inner expression is parsed last.
  expect_errors({
      {R"({"Alias": ["Element"]})", "expected 2 function inputs, got 1"},
      {R"({"Alias": []})", "expected 2 function inputs, got 0"},
      {R"({"Alias": [{"bad": 1}, 7, 8]})", "expected 2 function inputs, got 3"},
      {R"({"Alias": [{"bad": 1}, 7]})", "Alias name must be a string"},
      {R"({"Alias": [{"bad": 1}, "n"]})", R"(unsupported Polars expression JSON: {"bad":1})"},
  });
  // ensure_arity takes just the actual count and compares it with two. Its message speaks of
  // function inputs, and the Alias cases above show the same wording.
  EXPECT_OK(ensure_arity(2));
  EXPECT_ERROR(ensure_arity(3), "expected 2 function inputs, got 3");
}

// The three operands differ so that a mix-up of the branches would show in the rendered tree.
TEST(PolarsJsonTernary, MembersInOrder) {
  expect_trees({
      {R"({"Ternary": {"predicate": {"Column": "state.p"}, "truthy": {"Literal": {"Dyn": {"Int": 1}}},
                       "falsy": {"Literal": {"Scalar": {"Null": "Null"}}}}})",
       R"(Ternary(Column(State "p"), Literal(I64(1)), Literal(Null)))"},
  });
  // Each member is looked up and parsed before the next one is looked up. A bad predicate is
  // therefore reported even when truthy and falsy are both absent.
  expect_errors({
      {R"({"Ternary": "x"})", "Ternary must be an object"},
      {R"({"Ternary": null})", "Ternary must be an object"},
      {R"({"Ternary": {}})", "Ternary missing predicate"},
      {R"({"Ternary": {"predicate": 1}})", "expected expression object"},
      {R"({"Ternary": {"predicate": "Element"}})", "Ternary missing truthy"},
      {R"({"Ternary": {"predicate": "Element", "truthy": 1}})", "expected expression object"},
      {R"({"Ternary": {"predicate": "Element", "truthy": "Element"}})", "Ternary missing falsy"},
      {R"({"Ternary": {"predicate": "Element", "truthy": "Element", "falsy": 1}})", "expected expression object"},
  });
}

// The third operand may be called then or then_value. When both are present then wins, and a bad
// then is an error even if then_value is valid, as the last error case shows.
TEST(PolarsJsonKorv, MaskIfAny) {
  expect_trees({
      {R"({"Korv": {"MaskIfAny": {"value": {"Column": "edge.bits"}, "mask": {"Literal": {"Dyn": {"Int": 4}}},
                                  "then": {"Column": "src.x"}}}})",
       R"(Scalar(MaskIfAny, [Column(Edge "bits"), Literal(I64(4)), Column(Src "x")]))"},
      {R"({"Korv": {"MaskIfAny": {"value": "Element", "mask": "Element", "then_value": {"Column": "src.y"}}}})",
       R"(Scalar(MaskIfAny, [Element, Element, Column(Src "y")]))"},
      {R"({"Korv": {"MaskIfAny": {"value": "Element", "mask": "Element", "then_value": {"Column": "src.y"},
                                  "then": {"Column": "src.x"}}}})",
       R"(Scalar(MaskIfAny, [Element, Element, Column(Src "x")]))"},
  });
  // The members are taken in the order value, mask, then, so the first one missing or bad decides.
  // When neither spelling of the third is present, the message names then.
  expect_errors({
      {R"({"Korv": 5})", "Korv expression must be an object"},
      {R"({"Korv": {}})", "unsupported Korv expression"},
      {R"({"Korv": {"Other": {}}})", "unsupported Korv expression"},
      {R"({"Korv": {"MaskIfAny": [1]}})", "MaskIfAny expression must be an object"},
      {R"({"Korv": {"MaskIfAny": {}}})", "MaskIfAny missing value"},
      {R"({"Korv": {"MaskIfAny": {"value": 1}}})", "expected expression object"},
      {R"({"Korv": {"MaskIfAny": {"value": "Element"}}})", "MaskIfAny missing mask"},
      {R"({"Korv": {"MaskIfAny": {"value": "Element", "mask": "Element"}}})", "MaskIfAny missing then"},
      {R"({"Korv": {"MaskIfAny": {"value": "Element", "mask": "Element", "then": 1, "then_value": "Element"}}})",
       "expected expression object"},
  });
}

// These texts are broken JSON, so the message is the JSON library's own, position included, with
// nothing added by the expression parser. A change in that library's wording would show up here.
TEST(PolarsJsonText, ReaderErrorsAreReturnedAsTheyAre) {
  EXPECT_ERROR(parse_polars_json("{"),
               "[json.exception.parse_error.101] parse error at line 1, column 2: syntax error while parsing object "
               "key - unexpected end of input; expected string literal");
  // The object itself is complete and valid; the stray x after it, the 21st character, must still
  // fail the whole text.
  EXPECT_ERROR(parse_polars_json(R"({"Column": "src.a"} x)"),
               "[json.exception.parse_error.101] parse error at line 1, column 21: syntax error while parsing value - "
               "invalid literal; last read: '\"src.a\"} x'; expected end of input");
}

// {"Alias": [{"Alias": [... "Element" ..., "n"]}, "n"]} with `levels` Alias nodes.
json nested_aliases(size_t levels) {
  // The tree is built from the inside out, in a loop, so very deep values need no recursion here.
  // With levels 0 the result is the bare "Element".
  json expr = "Element";
  for (size_t level = 0; level < levels; ++level) {
    json alias = json::array();
    // Moving matters: copying expr would duplicate the whole subtree at every level, which for the
    // 100000 levels used below means quadratic work.
    alias.push_back(std::move(expr));
    alias.push_back("n");
    json wrapper = json::object();
    wrapper["Alias"] = std::move(alias);
    expr = std::move(wrapper);
  }
  return expr;
}

TEST(PolarsJsonDepth, TreesAreBounded) {
  // kMaxExprDepth levels in all: kMaxExprDepth - 1 aliases over Element.
  ASSERT_OK_AND_ASSIGN(auto deepest, parse_expr(nested_aliases(kMaxExprDepth - 1)));
  // The deepest accepted tree must also survive being copied and rendered. The first 14
  // characters, Alias("n", Ali, reach just into the second alias, which shows the nesting without
  // spelling out the rest.
  const Expr<ColumnRef> copy = deepest;
  EXPECT_EQ(render(copy).substr(0, 14), R"(Alias("n", Ali)");

  // One alias more than above: kMaxExprDepth aliases plus the Element leaf make 257 levels against
  // a bound of 256.
  EXPECT_ERROR(parse_expr(nested_aliases(kMaxExprDepth)), "expression is nested deeper than 256 levels");
  // Far beyond the bound the result has to be the same plain error, not an exhausted stack.
  EXPECT_ERROR(parse_expr(nested_aliases(100000)), "expression is nested deeper than 256 levels");
  // The depth count starts afresh after a failure.
  EXPECT_OK(parse_expr(nested_aliases(kMaxExprDepth - 1)));

  // As text, deep input is stopped by the reader first.
  std::string text;
  // Each alias opens an object and an array, so this text nests 200000 JSON levels, far past the
  // reader's 512. The message therefore differs from the one for values built in memory.
  for (int level = 0; level < 100000; ++level) text += R"({"Alias":[)";
  text += R"("Element")";
  for (int level = 0; level < 100000; ++level) text += R"(,"n"]})";
  EXPECT_ERROR(parse_polars_json(text), "JSON text is nested deeper than 512 levels");
}

TEST(PolarsJsonDepth, TheDeepestTextTheReaderAcceptsStaysWithinTheTreeBound) {
  // Binary expressions use two JSON levels per expression level; with an
  // Element leaf, 256 of them fill the reader's 512 levels.
  std::string text;
  for (int level = 0; level < 256; ++level) text += R"({"BinaryExpr":{"op":"Plus","right":"Element","left":)";
  text += R"("Element")";
  for (int level = 0; level < 256; ++level) text += "}}";
  // The 256 operators and the Element leaf at the bottom make 257 expression levels, so text the
  // reader just accepts is still one level too deep for the tree.
  EXPECT_ERROR(parse_polars_json(text), "expression is nested deeper than 256 levels");
  // Searching from position 1 skips the outermost operator and finds the second, so the substring
  // drops one opening prefix. Its two closing braces are cut off on the next line, which leaves
  // 255 operators plus the leaf, exactly 256 levels.
  std::string shallower = text.substr(text.find(R"({"BinaryExpr")", 1));
  shallower.resize(shallower.size() - 2);
  EXPECT_OK(parse_polars_json(shallower));
}

}  // namespace
}  // namespace korvane::dsl::polars_json
