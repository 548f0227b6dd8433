// The parser against the expression JSON that the pinned Polars release
// really writes: tests/cpp/data/polars/expressions.json, captured by
// scripts/gen_polars_fixtures.py (each fixture holds its Python source too).
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>

#include "expr_render.hpp"
#include "korvane/dsl/polars_json.hpp"
#include "korvane/json_read.hpp"
#include "korvane/json_text.hpp"
#include "korvane_test.hpp"

namespace korvane::dsl::polars_json {
namespace {

using nlohmann::json;

// One captured expression, held as plain strings copied out of the JSON document, so it stays
// valid after load_group returns and that document is gone.
struct Fixture {
  // Key that ties the fixture to its entry in a test's expectation map; it has to match that entry
  // exactly.
  std::string name;
  // Shown in failure traces only; no check reads it.
  std::string source;
  // The serialized expression, passed to parse_polars_json unchanged. It is stored in the data
  // file as a JSON string rather than as nested JSON, so key order and number spelling reach the
  // parser as they were captured.
  std::string text;
};

// The fixtures of one group, by name.
std::map<std::string, Fixture> load_group(const std::string& group) {
  // The directory macro is wrapped in std::string so that the + joins strings. Each call opens and
  // parses the whole file again, so the tests share no loaded state.
  const std::string path = std::string(KORVANE_TEST_DATA_DIR) + "/polars/expressions.json";
  std::ifstream file(path);
  // A non-fatal check, because ASSERT_* cannot be used in a function that returns a value. After a
  // failed open the buffer stays empty and the code below still runs.
  EXPECT_TRUE(file.good()) << "cannot open " << path;
  std::stringstream content;
  content << file.rdbuf();
  auto document = korvane::json::read(content.str());
  // The message after << is built only when the check fails, so error() is not called on a
  // document that was read successfully.
  EXPECT_TRUE(document.ok()) << document.error().to_string();
  std::map<std::string, Fixture> fixtures;
  // Stops before an unread document is dereferenced. The empty map then makes expect_same_names
  // fail too, as long as the caller expects at least one name.
  if (!document.ok()) return fixtures;
  // The entries are read through a const reference, where operator[] cannot insert a missing key.
  // Each entry therefore has to hold "group", and each one in the requested group also "name",
  // "source" and "json" as strings.
  for (const json& entry : (*document)["fixtures"]) {
    // A group name that matches nothing is no error here. It gives an empty map, which shows up
    // later as a difference between the name sets.
    if (entry["group"] != group) continue;
    const auto name = entry["name"].get<std::string>();
    // Names have to be unique within a group: a later entry with the same name replaces the
    // earlier one, and the name comparison would not notice.
    fixtures[name] = Fixture{name, entry["source"].get<std::string>(), entry["json"].get<std::string>()};
  }
  return fixtures;
}

// Every fixture of `group` has an expectation and every expectation a fixture.
void expect_same_names(const std::map<std::string, Fixture>& fixtures,
                       const std::map<std::string, std::string>& expected) {
  // Only the keys are compared, as ordered sets, so one check covers both directions and a failure
  // prints both sets. A fixture added to the data file without an expectation fails here, and so
  // does an expectation whose fixture was renamed or removed.
  std::set<std::string> fixture_names;
  for (const auto& [name, fixture] : fixtures) fixture_names.insert(name);
  std::set<std::string> expected_names;
  for (const auto& [name, tree] : expected) expected_names.insert(name);
  EXPECT_EQ(fixture_names, expected_names);
}

// Every fixture of `group` parses into the tree `expected` names for it.
void expect_group_trees(const std::string& group, const std::map<std::string, std::string>& expected) {
  const auto fixtures = load_group(group);
  // Runs before the loop because the loop visits fixtures only: an expectation without a fixture
  // would otherwise go unnoticed.
  expect_same_names(fixtures, expected);
  for (const auto& [name, fixture] : fixtures) {
    SCOPED_TRACE(name + ": " + fixture.source);
    const auto tree = expected.find(name);
    // The missing expectation has already been reported by expect_same_names; skipping it keeps
    // end() from being dereferenced below.
    if (tree == expected.end()) continue;
    auto parsed = parse_polars_json(fixture.text);
    // A parse failure leaves this function at once, since there is no tree to render, and the
    // fixtures after it in name order go unchecked in that run. A wrong tree, by contrast, is
    // recorded and the loop goes on.
    ASSERT_TRUE(parsed.ok()) << parsed.error().to_string();
    // Comparing rendered text is stricter than comparing numbers: it tells I64(5) from U64(5) and
    // F64(-0.0) from F64(0.0), which compare equal as doubles.
    EXPECT_EQ(test::render(*parsed), tree->second);
  }
}

// Covers columns, literals, operators, casts, aliases and conditionals. Several Polars forms fold
// into one node: signed casts of every width become CastI64 and unsigned ones CastU64, a
// non-strict cast gives the same tree as a strict one, and eq_missing gives a plain Eq. A chained
// when nests in the third argument of the outer Ternary, and a missing otherwise becomes
// Literal(Null).
TEST(PolarsFixtures, ExpressionsParseIntoTheirTrees) {
  // Expected text has to follow the renderer exactly, spaces included. Typed literals widen: the
  // float32 case shows 0.10000000149011612, the double nearest to what a 32-bit float holds for
  // 0.1, while the float64 case stays 0.1. The escapes case uses an ordinary string literal
  // because a raw one would not turn \xc3\xa9 into the two UTF-8 bytes.
  const std::map<std::string, std::string> expected = {
      {"column_edge", R"(Column(Edge "weight"))"},
      {"column_src", R"(Column(Src "kind"))"},
      {"column_dest", R"(Column(Dest "kind"))"},
      {"column_state", R"(Column(State "budget"))"},
      {"column_src_id", "Column(SrcId)"},
      {"column_dest_id", "Column(DestId)"},
      {"column_edge_id", "Column(EdgeId)"},
      {"column_state_id", R"(Column(State "id"))"},
      {"column_dotted_field", R"(Column(Edge "weight.kg"))"},
      {"element", "Element"},
      {"lit_int", "Literal(I64(5))"},
      {"lit_int_negative", "Literal(I64(-5))"},
      {"lit_int_min", "Literal(I64(-9223372036854775808))"},
      {"lit_int_max", "Literal(I64(9223372036854775807))"},
      {"lit_float", "Literal(F64(1.5))"},
      {"lit_float_integral", "Literal(F64(2.0))"},
      {"lit_float_negative_zero", "Literal(F64(-0.0))"},
      {"lit_float_small", "Literal(F64(1.5e-7))"},
      {"lit_string", R"(Literal(Str("x")))"},
      {"lit_string_escapes", "Literal(Str(\"a\\\"b\\\\c\\n\xc3\xa9\"))"},
      {"lit_true", "Literal(Bool(true))"},
      {"lit_false", "Literal(Bool(false))"},
      {"lit_null", "Literal(Null)"},
      {"lit_int8", "Literal(I64(-3))"},
      {"lit_int32", "Literal(I64(5))"},
      {"lit_int64", "Literal(I64(5))"},
      {"lit_uint8", "Literal(U64(7))"},
      {"lit_uint64_max", "Literal(U64(18446744073709551615))"},
      {"lit_float32", "Literal(F64(0.10000000149011612))"},
      {"lit_float64", "Literal(F64(0.1))"},
      {"lit_list_int", "Literal(List([I64(1), I64(2), I64(3)]))"},
      {"lit_list_with_null", "Literal(List([I64(1), Null, I64(3)]))"},
      {"lit_list_float", "Literal(List([F64(1.5), F64(-0.0)]))"},
      {"lit_list_str", R"(Literal(List([Str("a"), Str("b")])))"},
      {"lit_list_bool", "Literal(List([Bool(true), Bool(false)]))"},
      {"lit_list_nested", "Literal(List([List([I64(1)]), List([I64(2), I64(3)])]))"},
      {"binary_and", R"(Scalar(And, [Column(Edge "a"), Column(Edge "b")]))"},
      {"binary_or", R"(Scalar(Or, [Column(Edge "a"), Column(Edge "b")]))"},
      {"binary_xor", R"(Scalar(BitXor, [Column(Edge "a"), Column(Edge "b")]))"},
      {"binary_eq", R"(Scalar(Eq, [Column(Edge "w"), Literal(I64(1))]))"},
      {"binary_not_eq", R"(Scalar(NotEq, [Column(Edge "w"), Literal(I64(1))]))"},
      {"binary_lt", R"(Scalar(Lt, [Column(Edge "w"), Literal(I64(1))]))"},
      {"binary_lt_eq", R"(Scalar(LtEq, [Column(Edge "w"), Literal(I64(1))]))"},
      {"binary_gt", R"(Scalar(Gt, [Column(Edge "w"), Literal(I64(1))]))"},
      {"binary_gt_eq", R"(Scalar(GtEq, [Column(Edge "w"), Literal(I64(1))]))"},
      {"binary_plus", R"(Scalar(Plus, [Column(Edge "w"), Literal(I64(1))]))"},
      {"binary_minus", R"(Scalar(Minus, [Column(Edge "w"), Literal(I64(1))]))"},
      {"binary_multiply", R"(Scalar(Multiply, [Column(Edge "w"), Literal(I64(2))]))"},
      {"binary_true_divide", R"(Scalar(Divide, [Column(Edge "w"), Literal(I64(2))]))"},
      {"binary_modulus", R"(Scalar(Modulus, [Column(Edge "w"), Literal(I64(2))]))"},
      {"binary_eq_missing", R"(Scalar(Eq, [Column(Edge "w"), Literal(Null)]))"},
      {"binary_ne_missing", R"(Scalar(NotEq, [Column(Edge "w"), Literal(Null)]))"},
      {"binary_literal_first", R"(Scalar(Minus, [Literal(I64(1)), Column(Edge "w")]))"},
      {"cast_boolean", R"(Scalar(CastBool, [Column(Edge "w")]))"},
      {"cast_int8", R"(Scalar(CastI64, [Column(Edge "w")]))"},
      {"cast_int16", R"(Scalar(CastI64, [Column(Edge "w")]))"},
      {"cast_int32", R"(Scalar(CastI64, [Column(Edge "w")]))"},
      {"cast_int64", R"(Scalar(CastI64, [Column(Edge "w")]))"},
      {"cast_uint8", R"(Scalar(CastU64, [Column(Edge "w")]))"},
      {"cast_uint16", R"(Scalar(CastU64, [Column(Edge "w")]))"},
      {"cast_uint32", R"(Scalar(CastU64, [Column(Edge "w")]))"},
      {"cast_uint64", R"(Scalar(CastU64, [Column(Edge "w")]))"},
      {"cast_float32", R"(Scalar(CastF64, [Column(Edge "w")]))"},
      {"cast_float64", R"(Scalar(CastF64, [Column(Edge "w")]))"},
      {"cast_string", R"(Scalar(CastStr, [Column(Edge "w")]))"},
      {"cast_utf8", R"(Scalar(CastStr, [Column(Edge "w")]))"},
      {"cast_non_strict", R"(Scalar(CastI64, [Column(Edge "w")]))"},
      {"alias", R"(Alias("w2", Column(Edge "w")))"},
      {"alias_nested",
       R"(Alias("total", Scalar(Plus, [Column(State "total"), Scalar(Multiply, [Column(Edge "w"), Literal(I64(2))])])))"},
      {"when_then_otherwise",
       R"(Ternary(Scalar(Gt, [Column(Edge "w"), Literal(I64(1))]), Column(Src "x"), Literal(I64(0))))"},
      {"when_chain",
       R"(Ternary(Scalar(Gt, [Column(Edge "w"), Literal(I64(1))]), Literal(I64(1)), )"
       R"(Ternary(Scalar(Gt, [Column(Edge "w"), Literal(I64(0))]), Literal(I64(2)), Literal(I64(3)))))"},
      {"when_without_otherwise",
       R"(Ternary(Scalar(Gt, [Column(Edge "w"), Literal(I64(1))]), Literal(I64(1)), Literal(Null)))"},
  };
  expect_group_trees("expressions", expected);
}

// Pins the error text as well as the refusal. Many messages quote the offending JSON node, with
// its keys in alphabetical order, so a change in how Polars spells that node changes the expected
// text even if the parser stays the same.
TEST(PolarsFixtures, ShapesOutsideTheGrammarAreRefused) {
  // Maps a fixture name to its error message, not to a tree. Different causes can share a message,
  // as list_item and list_agg do, and similar inputs can differ: a Date cast is refused by name, a
  // list cast for not being a literal dtype.
  const std::map<std::string, std::string> expected = {
      {"binary_floor_divide", R"(unsupported binary op "FloorDivide")"},
      {"lit_int_above_i64", "Int literal must be i64"},
      {"lit_float_nan", "Float literal must be f64"},
      {"cast_date", R"(unsupported cast dtype "Date")"},
      {"cast_list", "only literal cast dtypes are supported"},
      {"column_without_scope", R"(column "weight" must use scope.field)"},
      {"column_unknown_scope", R"(unknown column scope "node" in "node.x")"},
      {"struct_with_fields_field", R"(unsupported Polars expression JSON: {"Field":["x"]})"},
      {"list_item", "ListAgg must contain a Function"},
      {"list_agg", "ListAgg must contain a Function"},
      {"list_diff", R"(unsupported Polars list function {"Diff":{"n":1,"null_behavior":"Ignore"}})"},
      {"is_in", R"(unsupported Polars function {"Boolean":{"IsIn":{"nulls_equal":false}}})"},
      {"str_to_lowercase", R"(unsupported Polars function {"StringExpr":"Lowercase"})"},
      // A filter reads the element itself; the filtered expression is
      // refused, not dropped.
      {"filter", R"(unsupported Polars expression JSON: {"Filter":{"by":{"BinaryExpr":{"left":{"Column":"edge.w"},)"
                 R"("op":"Gt","right":{"Literal":{"Dyn":{"Int":1}}}}},"input":{"Column":"src.tags"}}})"},
      {"list_eval_filter_other_alias",
       R"(unsupported Polars expression JSON: {"Filter":{"by":{"BinaryExpr":{"left":"Element","op":"Gt",)"
       R"("right":{"Literal":{"Dyn":{"Int":1}}}}},"input":{"Function":{"function":{"ListExpr":"Reverse"},)"
       R"("input":["Element"]}}}})"},
  };
  // The same load, compare and look-up steps as expect_group_trees, written out here because that
  // helper treats a parse error as a failure.
  const auto fixtures = load_group("rejected");
  expect_same_names(fixtures, expected);
  for (const auto& [name, fixture] : fixtures) {
    SCOPED_TRACE(name + ": " + fixture.source);
    const auto message = expected.find(name);
    // Already reported by the name comparison above, so there is no message to check against.
    if (message == expected.end()) continue;
    EXPECT_ERROR(parse_polars_json(fixture.text), message->second);
  }
}

// Many list methods have no node of their own and arrive as a more general one. First and last are
// Get at 0 and -1 with null_on_oob, head(2) is Slice from 0 with length 2, and tail(2) is Slice
// from 0 - 2 = -2 with length 2. An eval that only filters its elements becomes Filter rather than
// Eval.
TEST(PolarsFixtures, FunctionsAndEvaluationsParseIntoTheirTrees) {
  // Rendered forms of the inputs most cases share, spliced into the expected strings below.
  const std::string tags = R"(Column(Src "tags"))";
  const std::string info = R"(Column(Src "info"))";
  const std::string name = R"(Column(Src "name"))";
  const std::string x = R"(Literal(Str("x")))";
  // Renders a list node whose first input is the tags column. The extra arguments are appended as
  // they are, so they must bring their own leading comma and space: "Reverse" alone gives
  // List(Reverse, [Column(Src "tags")]).
  auto list = [&](const std::string& op, const std::string& args = "") {
    return "List(" + op + ", [" + tags + args + "])";
  };
  // Cases whose first input is another column are spelled out instead of using the helper. In
  // WithFields the names pair with the inputs after the base struct, in order: "w" takes the edge
  // column and "one" the literal 1.
  const std::map<std::string, std::string> expected = {
      {"not", R"(Scalar(Not, [Column(Edge "ok")]))"},
      {"not_operator", R"(Scalar(Not, [Column(Edge "ok")]))"},
      {"is_null", R"(Scalar(IsNull, [Column(Edge "w")]))"},
      {"is_not_null", R"(Scalar(IsNotNull, [Column(Edge "w")]))"},
      {"str_contains", "Str(Contains, [" + name + ", " + x + "])"},
      {"str_contains_literal", "Str(Contains, [" + name + ", " + x + "])"},
      {"str_starts_with", "Str(StartsWith, [" + name + ", " + x + "])"},
      {"str_ends_with", "Str(EndsWith, [" + name + ", " + x + "])"},
      {"list_len", list("Length")},
      {"list_sum", list("Sum")},
      {"list_min", list("Min")},
      {"list_max", list("Max")},
      {"list_mean", list("Mean")},
      {"list_median", list("Median")},
      {"list_arg_min", list("ArgMin")},
      {"list_arg_max", list("ArgMax")},
      {"list_get", list("Get{!null_on_oob}", ", Literal(I64(0))")},
      {"list_get_null_on_oob", list("Get{null_on_oob}", ", Literal(I64(0))")},
      {"list_first", list("Get{null_on_oob}", ", Literal(I64(0))")},
      {"list_last", list("Get{null_on_oob}", ", Literal(I64(-1))")},
      {"list_contains", list("Contains{nulls_equal}", ", Literal(I64(1))")},
      {"list_contains_nulls_unequal", list("Contains{!nulls_equal}", ", Literal(I64(1))")},
      {"list_contains_column", R"(List(Contains{nulls_equal}, [Column(State "path"), Column(DestId)]))"},
      {"list_slice", list("Slice", ", Literal(I64(1)), Literal(I64(2))")},
      {"list_head", list("Slice", ", Literal(I64(0)), Literal(I64(2))")},
      {"list_tail",
       list("Slice", ", Scalar(Minus, [Literal(I64(0)), Scalar(CastI64, [Literal(I64(2))])]), Literal(I64(2))")},
      {"list_reverse", list("Reverse")},
      {"list_sort", list("Sort{!descending, !nulls_last}")},
      {"list_sort_descending_nulls_last", list("Sort{descending, nulls_last}")},
      {"list_unique", list("Unique")},
      {"list_unique_stable", list("Unique")},
      {"list_drop_nulls", list("DropNulls")},
      {"list_count_matches", list("CountMatches", ", Literal(I64(1))")},
      {"list_n_unique", list("NUnique")},
      {"list_join", list("Join{ignore_nulls}", R"(, Literal(Str(",")))")},
      {"list_join_keep_nulls", list("Join{!ignore_nulls}", R"(, Literal(Str(",")))")},
      {"list_shift", list("Shift", ", Literal(I64(1))")},
      {"list_gather_every", list("GatherEvery", ", Literal(I64(2)), Literal(I64(0))")},
      {"list_concat", list("Concat", R"(, Column(Dest "tags"))")},
      {"list_concat_scalar", R"(List(Concat, [Column(State "path"), Column(DestId)]))"},
      {"concat_list", list("Concat", R"(, Column(Dest "tags"))")},
      {"list_set_union", list("SetOperation{Union}", R"(, Column(Dest "tags"))")},
      {"list_set_union_literal", list("SetOperation{Union}", ", Literal(List([I64(1), I64(2)]))")},
      {"list_set_intersection", list("SetOperation{Intersection}", R"(, Column(Dest "tags"))")},
      {"list_set_difference", list("SetOperation{Difference}", R"(, Column(Dest "tags"))")},
      {"list_set_symmetric_difference", list("SetOperation{SymmetricDifference}", R"(, Column(Dest "tags"))")},
      {"list_to_struct", list(R"(ToStruct["a", "b"])")},
      {"list_eval", list("Eval", ", Scalar(Multiply, [Element, Literal(I64(2))])")},
      {"list_filter", list("Filter", ", Scalar(Gt, [Element, Literal(I64(1))])")},
      {"list_eval_filter", list("Filter", ", Scalar(Gt, [Element, Literal(I64(1))])")},
      {"list_eval_filter_alias", list("Filter", ", Scalar(Gt, [Element, Literal(I64(1))])")},
      {"list_eval_nested",
       R"(List(Eval, [Column(Src "nested"), List(Eval, [Element, Scalar(Plus, [Element, Literal(I64(1))])])]))"},
      {"list_any", R"(List(Any{ignore_nulls}, [Column(Src "flags")]))"},
      {"list_all", R"(List(All{ignore_nulls}, [Column(Src "flags")]))"},
      {"struct_field", R"(Struct(FieldByName["x"], [)" + info + "])"},
      {"struct_field_getitem", R"(Struct(FieldByName["x"], [)" + info + "])"},
      {"struct_rename_fields", R"(Struct(RenameFields["x", "y"], [)" + info + "])"},
      {"struct_json_encode", "Struct(JsonEncode, [" + info + "])"},
      {"struct_with_fields",
       R"(Struct(WithFields["w", "one"], [)" + info + R"(, Column(Edge "w"), Literal(I64(1))]))"},
      {"explode", list("Explode{empty_as_null, keep_nulls}")},
      {"explode_options", list("Explode{!empty_as_null, !keep_nulls}")},
      {"list_explode", list("Explode{empty_as_null, keep_nulls}")},
  };
  // The group name has to equal the "group" value in the data file; a misspelt one loads nothing
  // and fails on the name sets.
  expect_group_trees("functions", expected);
}

}  // namespace
}  // namespace korvane::dsl::polars_json
