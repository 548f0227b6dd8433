// Struct operations and string predicates on values: tables of values in and
// the value (debug form) or the exact error out.
#include <string>
#include <vector>

#include "korvane/dsl/ops/string.hpp"
#include "korvane/dsl/ops/struct_.hpp"
#include "korvane_test.hpp"
#include "value_shorthand.hpp"

namespace korvane::dsl::ops {
namespace {

using namespace value_shorthand;

// Folds both arms of a Result into one string, so a single expected column can hold a value or a
// failure. The value is read only once ok() holds, and the "error: " prefix keeps failures apart
// from debug forms such as I64(2).
std::string outcome(const Result<Value>& result) {
  return result.ok() ? result->debug() : "error: " + result.error().to_string();
}

// The default empty list serves operations that carry no names, such as JsonEncode.
StructOp struct_op(StructOpKind kind, std::vector<std::string> names = {}) { return StructOp{kind, std::move(names)}; }

TEST(StructOps, FieldsRenamingAndJson) {
  struct Case {
    StructOp op;
    ValueList values;
    std::string expected;
  };
  // The name b appears twice, so the first case tells which one a lookup takes: it expects I64(2),
  // the earlier field, and not 3.
  const Value abb = St({{"a", I(1)}, {"b", I(2)}, {"b", I(3)}});
  const Value ab = St({{"a", I(1)}, {"b", I(2)}});
  const StructOp field_b = struct_op(StructOpKind::FieldByName, {"b"});
  const StructOp json = struct_op(StructOpKind::JsonEncode);
  // Renaming goes by position. One name for two fields gives x and then the index-based field_1,
  // while a third name for two fields is dropped. JSON sorts the keys and lets the last repeated
  // one win, so b, a, a comes out as a:2, b:1.5. A top-level Null stays Null, whereas NaN becomes
  // the text "null".
  const std::vector<Case> cases = {
      {field_b, {abb}, "I64(2)"},
      {field_b, {St({{"a", I(1)}})}, "Null"},
      {field_b, {N()}, "Null"},
      {field_b, {I(5)}, "error: expected struct, got I64(5)"},
      {field_b, {}, "error: missing struct op argument 0"},
      {struct_op(StructOpKind::RenameFields, {"x"}), {ab}, R"(Struct([("x", I64(1)), ("field_1", I64(2))]))"},
      {struct_op(StructOpKind::RenameFields, {"x", "y", "z"}), {ab}, R"(Struct([("x", I64(1)), ("y", I64(2))]))"},
      {struct_op(StructOpKind::RenameFields, {"x"}), {N()}, "Null"},
      {struct_op(StructOpKind::RenameFields, {"x"}), {L({})}, "error: expected struct, got List([])"},
      {json, {St({{"b", F(1.5)}, {"a", S("x")}, {"a", I(2)}})}, R"(Str("{\"a\":2,\"b\":1.5}"))"},
      {json, {L({I(1), N()})}, R"(Str("[1,null]"))"},
      {json, {F(kNaN)}, R"(Str("null"))"},
      {json, {N()}, "Null"},
      {json, {}, "error: missing struct argument"},
      {struct_op(StructOpKind::WithFields, {"a"}), {ab}, "error: struct with_fields requires expression context"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    EXPECT_EQ(outcome(struct_::eval(c.op, c.values)), c.expected);
  }
}

TEST(StringOps, LiteralBytePredicates) {
  struct Case {
    StringOp op;
    ValueList values;
    std::string expected;
  };
  // The rows also fix the order of checks. Null with I64(1) is a type error, so a Null operand
  // does not hide a wrong type beside it. A lone I64(1) reports its type before the absent second
  // argument, and a third argument is ignored.
  const std::vector<Case> cases = {
      {StringOp::Contains, {S("graph"), S("rap")}, "Bool(true)"},
      {StringOp::Contains, {S("graph"), S("")}, "Bool(true)"},
      {StringOp::Contains, {S(""), S("")}, "Bool(true)"},
      {StringOp::Contains, {S("a"), S("A")}, "Bool(false)"},
      // Literal text, never a regular expression.
      {StringOp::Contains, {S("graph"), S("g.a")}, "Bool(false)"},
      {StringOp::Contains, {S("a.c"), S(".")}, "Bool(true)"},
      {StringOp::Contains, {S("ab"), S("^a")}, "Bool(false)"},
      {StringOp::Contains, {S("ab"), S("[")}, "Bool(false)"},
      {StringOp::Contains, {S("caf\xc3\xa9"), S("\xc3\xa9")}, "Bool(true)"},
      {StringOp::StartsWith, {S("edge"), S("edge2")}, "Bool(false)"},
      {StringOp::StartsWith, {S("edge"), S("ed")}, "Bool(true)"},
      {StringOp::EndsWith, {S("edge"), S("ge")}, "Bool(true)"},
      {StringOp::EndsWith, {S("edge"), S("Ge")}, "Bool(false)"},
      {StringOp::Contains, {N(), S("a")}, "Null"},
      {StringOp::StartsWith, {S("a"), N()}, "Null"},
      {StringOp::Contains, {N(), I(1)}, "error: string operation expected strings, got I64(1)"},
      {StringOp::EndsWith, {I(1), N()}, "error: string operation expected strings, got I64(1)"},
      {StringOp::Contains, {S("a")}, "error: missing string op argument 1"},
      {StringOp::Contains, {I(1)}, "error: string operation expected strings, got I64(1)"},
      {StringOp::Contains, {}, "error: missing string op argument 0"},
      {StringOp::Contains, {S("abc"), S("b"), I(9)}, "Bool(true)"},
  };
  for (const Case& c : cases) {
    // Wrapping the arguments in a list borrows its debug form as the trace; the by-value parameter
    // copies them, so c.values is still intact for the call below.
    SCOPED_TRACE(L(c.values).debug());
    EXPECT_EQ(outcome(string::eval(c.op, c.values)), c.expected);
  }
}

}  // namespace
}  // namespace korvane::dsl::ops
