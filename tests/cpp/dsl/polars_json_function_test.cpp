// The parser of function calls and of list and struct evaluation: the
// Function namespaces (boolean, string, list, struct), Eval with its List and
// ListAgg variants, StructEval, Filter and Explode; their options and
// defaults, the order in which faults are found, and the forms of the
// grammar that the pinned Polars release no longer writes (hand-written JSON
// here; what it does write is covered by polars_fixtures_test.cpp).
#include "polars_cases.hpp"

namespace korvane::dsl::polars_json {
namespace {

using test::expect_errors;
using test::expect_trees;

// {"Function": {"input": [<inputs>], "function": <fn>}}
std::string function(const std::string& fn, const std::string& inputs = R"({"Column": "src.l"})") {
  return R"({"Function": {"input": [)" + inputs + R"(], "function": )" + fn + "}}";
}

std::string list_function(const std::string& le, const std::string& inputs = R"({"Column": "src.l"})") {
  return function(R"({"ListExpr": )" + le + "}", inputs);
}

struct Case {
  std::string json;
  std::string expected;  // a rendered tree, or "error: " and the message
};

void expect_cases(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    auto parsed = parse_polars_json(c.json);
    const std::string outcome = parsed.ok() ? test::render(*parsed) : "error: " + parsed.error().to_string();
    EXPECT_EQ(outcome, c.expected);
  }
}

const std::string kL = R"(Column(Src "l"))";

TEST(PolarsJsonFunction, ShapeAndBooleanFunctions) {
  expect_cases({
      {R"({"Function": 5})", "error: Function must be an object"},
      {R"({"Function": {"input": {"Column": "src.a"}, "function": {"Boolean": "Not"}}})",
       "error: Function missing input array"},
      {R"({"Function": {"input": [{"Column": "src.a"}]}})", "error: Function missing function"},
      {function(R"({"Boolean": "IsNull"})"), "Scalar(IsNull, [" + kL + "])"},
      {function(R"({"Boolean": "IsNotNull"})"), "Scalar(IsNotNull, [" + kL + "])"},
      // The count is checked before the input is parsed.
      {function(R"({"Boolean": "Not"})", R"({"Column": "src.l"}, {"bad": 1})"),
       "error: expected 1 function inputs, got 2"},
      {function(R"({"Boolean": "Not"})", ""), "error: expected 1 function inputs, got 0"},
      {function(R"({"Boolean": "IsIn"})"), R"(error: unsupported Polars function {"Boolean":"IsIn"})"},
      {function(R"({"Boolean": {"Not": {}}})"), R"(error: unsupported Polars function {"Boolean":{"Not":{}}})"},
      {function(R"("Abs")"), R"(error: unsupported Polars function "Abs")"},
  });
}

TEST(PolarsJsonFunction, StringFunctions) {
  const std::string inputs = R"({"Column": "src.s"}, {"Literal": {"Scalar": {"String": "x"}}})";
  const std::string args = R"([Column(Src "s"), Literal(Str("x"))])";
  expect_cases({
      {function(R"({"StringExpr": {"Contains": {"literal": false, "strict": true}}})", inputs),
       "Str(Contains, " + args + ")"},
      // Object forms the pinned Polars does not write; its own spelling is
      // the bare name (see the fixtures).
      {function(R"({"StringExpr": {"StartsWith": null}})", inputs), "Str(StartsWith, " + args + ")"},
      {function(R"({"StringExpr": {"EndsWith": {}}})", inputs), "Str(EndsWith, " + args + ")"},
      // The number of inputs is checked only when evaluating.
      {function(R"({"StringExpr": {"Contains": {}}})", ""), "Str(Contains, [])"},
      {function(R"({"StringExpr": "Contains"})", inputs), R"(error: unsupported Polars function {"StringExpr":"Contains"})"},
  });
}

TEST(PolarsJsonFunction, ListFunctionNamesAndOptions) {
  expect_cases({
      {list_function(R"("Sum")"), "List(Sum, [" + kL + "])"},
      {list_function(R"("sum")"), R"(error: unsupported Polars list function "sum")"},
      {list_function(R"({"Foo": 1})"), R"(error: unsupported Polars list function {"Foo":1})"},
      {list_function("5"), "error: ListExpr must be string or object"},
      {list_function(R"({"Contains": {}})"), "List(Contains{nulls_equal}, [" + kL + "])"},
      {list_function(R"({"Contains": true})"), "List(Contains{nulls_equal}, [" + kL + "])"},
      {list_function(R"({"Contains": {"nulls_equal": false}})"), "List(Contains{!nulls_equal}, [" + kL + "])"},
      {list_function(R"({"Get": true})"), "List(Get{null_on_oob}, [" + kL + "])"},
      {list_function(R"({"Get": {"null_on_oob": true}})"), "List(Get{!null_on_oob}, [" + kL + "])"},
      {list_function(R"({"Unique": null})"), "List(Unique, [" + kL + "])"},
      {list_function(R"({"Sort": {}})"), "List(Sort{!descending, !nulls_last}, [" + kL + "])"},
      {list_function(R"({"Join": {"ignore_nulls": false}})"), "List(Join{ignore_nulls}, [" + kL + "])"},
      // A Sort that is not an object is passed over.
      {list_function(R"({"Sort": true, "Join": false})"), "List(Join{!ignore_nulls}, [" + kL + "])"},
      {list_function(R"({"SetOperation": "Union"})"), "List(SetOperation{Union}, [" + kL + "])"},
      {list_function(R"({"SetOperation": "union"})"), R"(error: unsupported list set operation "union")"},
      {list_function(R"({"SetOperation": 1})"), R"(error: unsupported Polars list function {"SetOperation":1})"},
      {list_function(R"({"ToStruct": ["a", 1]})"), "error: ToStruct field names must be strings"},
      {list_function(R"({"ToStruct": "a"})"), R"(error: unsupported Polars list function {"ToStruct":"a"})"},
      {list_function(R"({"ToStruct": []})"), "List(ToStruct[], [" + kL + "])"},
      // The operation is settled before the inputs are parsed.
      {list_function(R"("Nope")", R"({"bad": 1})"), R"(error: unsupported Polars list function "Nope")"},
      {list_function(R"("Concat")", R"({"bad": 1})"), R"(error: unsupported Polars expression JSON: {"bad":1})"},
      {list_function(R"("Concat")", ""), "List(Concat, [])"},
  });
}

TEST(PolarsJsonFunction, StructFunctions) {
  const std::string s = R"({"Column": "src.s"})";
  expect_cases({
      {function(R"({"StructExpr": "JsonEncode"})", s), R"(Struct(JsonEncode, [Column(Src "s")]))"},
      {function(R"({"StructExpr": {"FieldByName": "x"}})", s), R"(Struct(FieldByName["x"], [Column(Src "s")]))"},
      {function(R"({"StructExpr": {"RenameFields": ["a", "b"]}})", s),
       R"(Struct(RenameFields["a", "b"], [Column(Src "s")]))"},
      {function(R"({"StructExpr": {"RenameFields": ["a", 2]}})", s), "error: RenameFields names must be strings"},
      {function(R"({"StructExpr": {"FieldByName": 1}})", s),
       R"(error: unsupported Polars struct function {"FieldByName":1})"},
      {function(R"({"StructExpr": "Unnest"})", s), R"(error: unsupported Polars struct function "Unnest")"},
  });
}

TEST(PolarsJsonEval, ListVariants) {
  const std::string l = R"("expr": {"Column": "src.l"})";
  expect_cases({
      {R"({"Eval": 1})", "error: Eval must be an object"},
      {R"({"Eval": {"evaluation": "Element", "variant": "List"}})", "error: Eval missing expr"},
      // The list expression is parsed before the other members are looked up.
      {R"({"Eval": {"expr": {"bad": 1}}})", R"(error: unsupported Polars expression JSON: {"bad":1})"},
      {R"({"Eval": {)" + l + R"(, "variant": "List"}})", "error: Eval missing evaluation"},
      {R"({"Eval": {)" + l + R"(, "evaluation": "Element"}})", "error: Eval missing variant"},
      {R"({"Eval": {)" + l + R"(, "evaluation": "Element", "variant": 3}})", "error: Eval missing variant"},
      {R"({"Eval": {)" + l + R"(, "evaluation": "Element", "variant": "Array"}})",
       R"(error: unsupported Eval variant "Array")"},
      {R"({"Eval": {)" + l + R"(, "evaluation": "Element", "variant": "List"}})", "List(Eval, [" + kL + ", Element])"},
      {R"({"Eval": {)" + l + R"(, "evaluation": {"Filter": {"by": "Element"}}, "variant": "List"}})",
       "List(Filter, [" + kL + ", Element])"},
      {R"({"Eval": {)" + l + R"(, "evaluation": {"Filter": 1}, "variant": "List"}})", "error: Filter must be an object"},
      {R"({"Eval": {)" + l + R"(, "evaluation": {"Filter": {}}, "variant": "List"}})", "error: Filter missing by"},
      // Polars writes the filtered expression as the Filter's input: the
      // element (list.filter, list.eval(pl.element().filter(...))), or
      // another expression of it, which a list filter cannot express.
      {R"({"Eval": {)" + l + R"(, "evaluation": {"Filter": {"input": {"Column": ""}, "by": "Element"}}, "variant": "List"}})",
       "List(Filter, [" + kL + ", Element])"},
      {R"({"Eval": {)" + l + R"(, "evaluation": {"Filter": {"input": {"Alias": ["Element", "x"]}, "by": "Element"}}, "variant": "List"}})",
       "List(Filter, [" + kL + ", Element])"},
      {R"({"Eval": {)" + l +
           R"(, "evaluation": {"Filter": {"input": {"BinaryExpr": {"left": "Element", "op": "Multiply", "right": "Element"}}, "by": "Element"}}, "variant": "List"}})",
       R"(error: unsupported Polars expression JSON: {"Filter":{"by":"Element","input":{"BinaryExpr":{"left":"Element","op":"Multiply","right":"Element"}}}})"},
      {R"({"Eval": {)" + l + R"(, "evaluation": {"Filter": {"input": {"bad": 1}, "by": "Element"}}, "variant": "List"}})",
       R"(error: unsupported Polars expression JSON: {"bad":1})"},
      {R"({"Eval": {)" + l + R"(, "evaluation": {"Filter": {"input": {"Column": "edge.w"}}}, "variant": "List"}})",
       "error: Filter missing by"},
      // Under aliases (list.eval(pl.element().filter(...).alias(n))) the
      // Filter is still the list's filter, with the same check of its input;
      // only an object holding nothing but a well-formed alias is unwrapped.
      {R"({"Eval": {)" + l +
           R"(, "evaluation": {"Alias": [{"Alias": [{"Filter": {"input": "Element", "by": "Element"}}, "a"]}, "b"]}, "variant": "List"}})",
       "List(Filter, [" + kL + ", Element])"},
      {R"({"Eval": {)" + l +
           R"(, "evaluation": {"Alias": [{"Filter": {"input": {"Column": "edge.xs"}, "by": "Element"}}, "q"]}, "variant": "List"}})",
       R"(error: unsupported Polars expression JSON: {"Filter":{"by":"Element","input":{"Column":"edge.xs"}}})"},
      {R"({"Eval": {)" + l + R"(, "evaluation": {"Alias": [{"Filter": {"by": "Element"}}, 1]}, "variant": "List"}})",
       "error: Alias name must be a string"},
      {R"({"Eval": {)" + l +
           R"(, "evaluation": {"Alias": [{"Filter": {"by": "Element"}}, "q"], "Column": "src.x"}, "variant": "List"}})",
       R"(List(Eval, [)" + kL + R"(, Column(Src "x")]))"},
  });
}

// A Filter met anywhere in an expression filters the current element: one
// whose input is anything else is refused with the whole Filter object.
TEST(PolarsJsonEval, FilterOfAnythingButTheElementIsRefused) {
  expect_cases({
      {R"({"Filter": {"by": "Element"}})", "List(Filter, [Element, Element])"},
      {R"({"Filter": {"input": {"Alias": ["Element", "x"]}, "by": "Element"}})", "List(Filter, [Element, Element])"},
      {R"({"Alias": [{"Filter": {"input": {"Column": "src.l"}, "by": "Element"}}, "q"]})",
       R"(error: unsupported Polars expression JSON: {"Filter":{"by":"Element","input":{"Column":"src.l"}}})"},
      {R"({"Function": {"input": [{"Filter": {"input": {"Column": "src.l"}, "by": "Element"}}], "function": {"ListExpr": "Sum"}}})",
       R"(error: unsupported Polars expression JSON: {"Filter":{"by":"Element","input":{"Column":"src.l"}}})"},
      // The Filter's own errors come first.
      {R"({"Filter": {"input": {"Column": "src.l"}}})", "error: Filter missing by"},
  });
}

// Within a list.eval expression or a list filter's predicate, Polars filters
// the list being evaluated: an element filter is the list's filter only as
// the whole list.eval expression, and refused anywhere else there.
TEST(PolarsJsonEval, ElementFilterWithinAListScopeIsTheWholeExpressionOrRefused) {
  const std::string filter = R"({"Filter": {"input": "Element", "by": "Element"}})";
  const std::string refused =
      R"(error: unsupported Polars expression JSON: {"Filter":{"by":"Element","input":"Element"}})";
  auto eval = [](const std::string& evaluation) {
    return R"({"Eval": {"expr": {"Column": "src.l"}, "evaluation": )" + evaluation + R"(, "variant": "List"}})";
  };
  auto length = [](const std::string& input) {
    return R"({"Function": {"input": [)" + input + R"(], "function": {"ListExpr": "Length"}}})";
  };
  expect_cases({
      // list.eval(pl.element().filter(P).list.len()) and under an alias.
      {eval(length(filter)), refused},
      {eval(R"({"BinaryExpr": {"left": {"Alias": [)" + filter + R"(, "q"]}, "op": "Multiply", "right": "Element"}})"),
       refused},
      // Within a list filter's predicate, and within a nested list.eval.
      {eval(R"({"Filter": {"input": "Element", "by": )" + length(filter) + "}}"), refused},
      {eval(R"({"Eval": {"expr": "Element", "evaluation": )" + length(filter) + R"(, "variant": "List"}})"), refused},
      // The whole expression of a nested list.eval filters the inner list.
      {eval(R"({"Eval": {"expr": "Element", "evaluation": )" + filter + R"(, "variant": "List"}})"),
       "List(Eval, [" + kL + ", List(Filter, [Element, Element])])"},
      // Outside any list scope (also after a refusal) it still parses.
      {length(filter), "List(Length, [List(Filter, [Element, Element])])"},
  });
}

TEST(PolarsJsonEval, ListAggIsAnyOrAll) {
  auto agg = [](const std::string& function) {
    return R"({"Eval": {"expr": {"Column": "src.l"}, "evaluation": )" + function + R"(, "variant": "ListAgg"}})";
  };
  expect_cases({
      {agg(R"({"Function": {"function": {"Boolean": {"All": {}}}}})"), "List(All{ignore_nulls}, [" + kL + "])"},
      {agg(R"({"Function": {"input": ["Element"], "function": {"Boolean": {"Any": {"ignore_nulls": false}}}}})"),
       "List(Any{!ignore_nulls}, [" + kL + "])"},
      {agg(R"({"Function": {"input": [{"Column": ""}], "function": {"Boolean": {"All": {}}}}})"),
       "List(All{ignore_nulls}, [" + kL + "])"},
      // The aggregated function must read the element itself:
      // list.agg((~pl.element()).any()) is no list.any().
      {agg(R"({"Function": {"input": [{"Function": {"input": ["Element"], "function": {"Boolean": "Not"}}}], "function": {"Boolean": {"Any": {}}}}})"),
       R"(error: unsupported ListAgg expression {"Function":{"function":{"Boolean":{"Any":{}}},"input":[{"Function":{"function":{"Boolean":"Not"},"input":["Element"]}}]}})"},
      {agg(R"({"Function": {"input": ["Element", "Element"], "function": {"Boolean": {"All": {}}}}})"),
       R"(error: unsupported ListAgg expression {"Function":{"function":{"Boolean":{"All":{}}},"input":["Element","Element"]}})"},
      {agg(R"({"Function": {"input": 7, "function": {"Boolean": {"All": {}}}}})"),
       R"(error: unsupported ListAgg expression {"Function":{"function":{"Boolean":{"All":{}}},"input":7}})"},
      {agg(R"({"Function": {"input": [{"bad": 1}], "function": {"Boolean": {"All": {}}}}})"),
       R"(error: unsupported Polars expression JSON: {"bad":1})"},
      {agg(R"({"Function": {"function": {"Boolean": {"Any": {"ignore_nulls": 1}}}}})"),
       "List(Any{ignore_nulls}, [" + kL + "])"},
      {agg(R"({"Function": {"function": {"Boolean": "All"}}})"),
       R"(error: unsupported ListAgg expression {"Function":{"function":{"Boolean":"All"}}})"},
      {agg(R"({"Agg": {"Sum": "Element"}})"), "error: ListAgg must contain a Function"},
      {agg(R"({"Function": {"input": []}})"), "error: ListAgg must contain a Function"},
      {agg(R"({"Function": 1})"), "error: ListAgg must contain a Function"},
  });
}

TEST(PolarsJsonEval, StructEvalFilterAndExplode) {
  const std::string b = R"("expr": {"Column": "src.s"})";
  expect_cases({
      {R"({"StructEval": []})", "error: StructEval must be an object"},
      {R"({"StructEval": {"evaluation": []}})", "error: StructEval missing expr"},
      {R"({"StructEval": {)" + b + R"(, "evaluation": {}}})", "error: StructEval missing evaluation"},
      {R"({"StructEval": {)" + b + R"(, "evaluation": ["Element"]}})", "error: StructEval fields must be aliases"},
      {R"({"StructEval": {)" + b + R"(, "evaluation": []}})", R"(Struct(WithFields[], [Column(Src "s")]))"},
      {R"({"StructEval": {)" + b + R"(, "evaluation": [{"Alias": ["Element", "n"]}, {"Alias": [{"Column": "edge.w"}, "m"]}]}})",
       R"(Struct(WithFields["n", "m"], [Column(Src "s"), Element, Column(Edge "w")]))"},
      {R"({"Filter": {"by": "Element"}})", "List(Filter, [Element, Element])"},
      {R"({"Filter": []})", "error: Filter must be an object"},
      {R"({"Filter": {"input": "Element"}})", "error: Filter missing by"},
      {R"({"Explode": {"input": {"Column": "src.l"}}})", "List(Explode{empty_as_null, keep_nulls}, [" + kL + "])"},
      {R"({"Explode": {"input": {"Column": "src.l"}, "options": {"keep_nulls": false}}})",
       "List(Explode{empty_as_null, !keep_nulls}, [" + kL + "])"},
      {R"({"Explode": {"input": {"Column": "src.l"}, "options": 1}})",
       "List(Explode{empty_as_null, keep_nulls}, [" + kL + "])"},
      {R"({"Explode": {"options": {}}})", "error: Explode missing input"},
      {R"({"Explode": 1})", "error: Explode must be an object"},
  });
}

}  // namespace
}  // namespace korvane::dsl::polars_json
