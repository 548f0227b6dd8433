// List, struct and string nodes of bound trees evaluated against a graph:
// the per-element evaluation of list.eval and list.filter (element binding,
// shadowing, columns still reading the current edge), which error wins when
// several arguments are at fault, struct.with_fields in its context, and the
// nesting limit of the operations whose results can nest deeper than their
// arguments.
#include <memory>
#include <string>
#include <vector>

#include "arrow_tables.hpp"
#include "korvane/dsl/bind.hpp"
#include "korvane/dsl/eval.hpp"
#include "korvane_test.hpp"
#include "tree_builders.hpp"
#include "value_shorthand.hpp"

namespace korvane::dsl::eval {
namespace {

using namespace korvane::test_tables;
using namespace value_shorthand;
using namespace test;
using ops::ListOpKind;
using ops::ScalarOp;
using ops::StructOpKind;

// An expression that fails whenever it is evaluated outside a list element.
E failing() { return op(ScalarOp::Plus, {element(), lit(I(1))}); }
const std::string kElementError = "error: pl.element() is only valid inside list.eval/list.filter";

// Nodes 10 and 20, edge 100 from 10 to 20 with w = 5. Node columns: tags
// (a list, Null at node 20), info (a struct, Null at node 20), name (a
// string, Null at node 20). State slot 0 holds the path [10].
class OpsExprsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto info_type = arrow::struct_({arrow::field("x", arrow::int64()), arrow::field("y", arrow::utf8())});
    const std::vector<Column> node_columns{
        column("tags", json_array(arrow::list(arrow::int64()), "[[1, 2, 3], null]")),
        column("info", json_array(info_type, R"([{"x": 1, "y": "a"}, null])")),
        column("name", str_array({"alpha", null})),
        column("large", str_array({"alpha", null}, StrKind::LargeUtf8)),
        column("view", str_array({"a longer alpha text", null}, StrKind::Utf8View)),
        column("number", i64_array({1, null})),
    };
    auto built = graph::Graph::from_tables(nodes_u64({10, 20}, node_columns),
                                           edges_u64({{100, 10, 20}}, {column("w", i64_array({5}))}));
    if (!built.ok()) throw std::runtime_error(built.error().to_string());
    graph_ = std::make_unique<graph::Graph>(std::move(built).value());
    state_ = {StateValue(L({U(10)}))};
  }

  std::string run(E tree) const {
    Result<BoundExpr> bound = bind::bind_expr(*graph_, names_, std::move(tree));
    if (!bound.ok()) return "bind error: " + bound.error().to_string();
    const EvalCtx ctx{*graph_, state_, nullptr, 0, 1, 0};
    Result<Value> value = eval(*bound, ctx);
    return value.ok() ? value->debug() : "error: " + value.error().to_string();
  }

  struct Case {
    E tree;
    std::string expected;
  };

  void expect_cases(std::vector<Case>& cases) const {
    for (Case& c : cases) {
      SCOPED_TRACE(c.expected);
      EXPECT_EQ(run(std::move(c.tree)), c.expected);
    }
  }

  std::unique_ptr<graph::Graph> graph_;
  std::vector<std::string> names_{"path"};
  StateVec state_;
};

TEST_F(OpsExprsTest, EvalMapsAndFilterKeepsPerElement) {
  const E tags = col(ColumnRef::src("tags"));
  std::vector<Case> cases;
  cases.push_back({list(ListOpKind::Eval, {tags, op(ScalarOp::Multiply, {element(), lit(I(2))})}),
                   "List([U64(2), U64(4), U64(6)])"});
  // Columns inside the element expression still read the current edge.
  cases.push_back({list(ListOpKind::Eval, {tags, op(ScalarOp::Plus, {element(), col(ColumnRef::edge("w"))})}),
                   "List([U64(6), U64(7), U64(8)])"});
  cases.push_back({list(ListOpKind::Eval, {lit(L({I(1), N()})), element()}), "List([I64(1), Null])"});
  // The inner element hides the outer one.
  cases.push_back({list(ListOpKind::Eval, {lit(L({L({I(1)}), L({I(2), I(3)})})),
                                           list(ListOpKind::Eval, {element(), op(ScalarOp::Multiply,
                                                                                     {element(), lit(I(10))})})}),
                   "List([List([U64(10)]), List([U64(20), U64(30)])])"});
  cases.push_back({list(ListOpKind::Filter, {lit(L({I(1), I(2), I(3), N()})), op(ScalarOp::Gt, {element(), lit(I(1))})}),
                   "List([I64(2), I64(3)])"});
  cases.push_back({list(ListOpKind::Filter, {lit(L({I(1)})), element()}),
                   "error: expected boolean expression, got I64(1)"});
  cases.push_back({list(ListOpKind::Filter, {lit(L({B(true), B(false), N()})), element()}), "List([Bool(true)])"});
  // An element expression's error ends the operation.
  cases.push_back({list(ListOpKind::Eval, {lit(L({I(1)})), op(ScalarOp::Divide, {element(), lit(N())})}),
                   "error: expected number"});
  // The argument count is checked before the list is evaluated; the element
  // expression never runs for a Null or empty list.
  cases.push_back({list(ListOpKind::Eval, {failing(), element(), element()}), "error: expected 2 list expression inputs, got 3"});
  cases.push_back({list(ListOpKind::Filter, {failing()}), "error: expected 2 list expression inputs, got 1"});
  cases.push_back({list(ListOpKind::Eval, {col(ColumnRef::dest("tags")), op(ScalarOp::Divide, {element(), lit(N())})}),
                   "Null"});
  cases.push_back({list(ListOpKind::Filter, {lit(L({})), op(ScalarOp::Divide, {element(), lit(N())})}), "List([])"});
  cases.push_back({list(ListOpKind::Eval, {lit(S("x")), element()}), R"(error: expected list, got Str("x"))"});
  expect_cases(cases);
}

TEST_F(OpsExprsTest, OtherOperationsEvaluateEveryArgumentFirst) {
  const E null_tags = col(ColumnRef::dest("tags"));
  const E null_info = col(ColumnRef::dest("info"));
  std::vector<Case> cases;
  // A Null list gives Null, but a failing argument fails even over it.
  cases.push_back({list(ListOpKind::Get, {null_tags, lit(S("bad"))}), "Null"});
  cases.push_back({list(ListOpKind::Get, {null_tags, failing()}), kElementError});
  cases.push_back({list(ListOpKind::Contains, {col(ColumnRef::state("path")), col(ColumnRef::src_id())}), "Bool(true)"});
  cases.push_back({list(ListOpKind::Contains, {col(ColumnRef::state("path")), col(ColumnRef::dest_id())}),
                   "Bool(false)"});
  cases.push_back({list(ListOpKind::Concat, {col(ColumnRef::state("path")), col(ColumnRef::dest_id())}),
                   "List([U64(10), U64(20)])"});
  // More arguments than fit on the stack.
  cases.push_back({list(ListOpKind::Concat, {lit(I(1)), lit(I(2)), lit(I(3)), lit(I(4)), lit(L({I(5)})), null_tags}),
                   "List([I64(1), I64(2), I64(3), I64(4), I64(5), Null])"});
  cases.push_back({list(ListOpKind::Concat, {lit(I(1)), lit(I(2)), lit(I(3)), lit(I(4)), failing()}), kElementError});
  cases.push_back({structure(StructOpKind::FieldByName, {"y"}, {col(ColumnRef::src("info"))}), R"(Str("a"))"});
  cases.push_back({structure(StructOpKind::FieldByName, {"y"}, {null_info}), "Null"});
  cases.push_back({structure(StructOpKind::FieldByName, {"y"}, {null_info, failing()}), kElementError});
  cases.push_back({structure(StructOpKind::JsonEncode, {}, {col(ColumnRef::src("info"))}), R"(Str("{\"x\":1,\"y\":\"a\"}"))"});
  cases.push_back({str(ops::StringOp::Contains, {col(ColumnRef::src("name")), lit(S("lph"))}), "Bool(true)"});
  cases.push_back({str(ops::StringOp::Contains, {col(ColumnRef::src("name")), lit(S("l.h"))}), "Bool(false)"});
  cases.push_back({str(ops::StringOp::StartsWith, {col(ColumnRef::dest("name")), lit(S("a"))}), "Null"});
  cases.push_back({str(ops::StringOp::StartsWith, {col(ColumnRef::dest("name")), failing()}), kElementError});
  cases.push_back({str(ops::StringOp::EndsWith, {col(ColumnRef::src("name"))}), "error: missing string op argument 1"});
  expect_cases(cases);
}

TEST_F(OpsExprsTest, StringPredicatesOfAColumnAndALiteralAgreeWithTheGenericPath) {
  // The column read in place (fast path) and the same column behind a
  // conditional (generic path) give the same outcome for every case.
  const ops::StringOp string_ops[] = {ops::StringOp::Contains, ops::StringOp::StartsWith, ops::StringOp::EndsWith};
  const Value patterns[] = {S("al"), S(""), S("pha"), S("ALPHA"), S("alpha!"), S("text"), N(), I(1)};
  for (const char* name : {"name", "large", "view", "number"}) {
    for (const ColumnRef& column : {ColumnRef::src(name), ColumnRef::dest(name)}) {
      for (const ops::StringOp string_op : string_ops) {
        for (const Value& pattern : patterns) {
          SCOPED_TRACE(std::string(name) + " " + std::to_string(static_cast<int>(string_op)) + " " + pattern.debug());
          const std::string fast = run(str(string_op, {col(column), alias(lit(pattern))}));
          const std::string generic = run(str(string_op, {when(lit(B(true)), col(column), lit(N())), lit(pattern)}));
          EXPECT_EQ(fast, generic);
        }
      }
    }
  }
  EXPECT_EQ(run(str(ops::StringOp::EndsWith, {col(ColumnRef::src("view")), lit(S("text"))})), "Bool(true)");
  EXPECT_EQ(run(str(ops::StringOp::Contains, {col(ColumnRef::src("number")), lit(S("1"))})),
            "error: string operation expected strings, got I64(1)");
}

TEST_F(OpsExprsTest, ListLiteralsAndStateListsAreSharedNotCopied) {
  // Reading a list literal or a list-valued state slot hands out the same
  // immutable items; so does Filter for the elements it keeps.
  ASSERT_OK_AND_ASSIGN(const BoundExpr literal, bind::bind_expr(*graph_, names_, lit(L({L({I(1)}), I(2)}))));
  const EvalCtx ctx{*graph_, state_, nullptr, 0, 1, 0};
  ASSERT_OK_AND_ASSIGN(const Value read, eval(literal, ctx));
  EXPECT_TRUE(read.shares_payload(literal.as<BoundExpr::Literal>()->value));
  ASSERT_OK_AND_ASSIGN(const BoundExpr slot, bind::bind_expr(*graph_, names_, col(ColumnRef::state("path"))));
  ASSERT_OK_AND_ASSIGN(const Value path, eval(slot, ctx));
  EXPECT_TRUE(path.shares_payload(state_[0].value()));
  ASSERT_OK_AND_ASSIGN(const BoundExpr kept,
                       bind::bind_expr(*graph_, names_, list(ListOpKind::Filter, {lit(read), lit(B(true))})));
  ASSERT_OK_AND_ASSIGN(const Value filtered, eval(kept, ctx));
  EXPECT_TRUE(filtered.list_items()[0].shares_payload(read.list_items()[0]));
}

TEST_F(OpsExprsTest, WithFieldsEvaluatesInTheEdgeContext) {
  const E info = col(ColumnRef::src("info"));
  std::vector<Case> cases;
  cases.push_back({structure(StructOpKind::WithFields, {"y", "w"}, {info, lit(S("b")), col(ColumnRef::edge("w"))}),
                   R"(Struct([("x", I64(1)), ("y", Str("b")), ("w", I64(5))]))"});
  // A name given twice sets its field twice; the later value wins.
  cases.push_back({structure(StructOpKind::WithFields, {"z", "z"}, {info, lit(I(1)), lit(I(2))}),
                   R"(Struct([("x", I64(1)), ("y", Str("a")), ("z", I64(2))]))"});
  cases.push_back({structure(StructOpKind::WithFields, {}, {info, failing()}), R"(Struct([("x", I64(1)), ("y", Str("a"))]))"});
  cases.push_back({structure(StructOpKind::WithFields, {"c"}, {info}), R"(error: missing struct field expression "c")"});
  cases.push_back({structure(StructOpKind::WithFields, {"c"}, {col(ColumnRef::dest("info")), failing()}), "Null"});
  cases.push_back({structure(StructOpKind::WithFields, {"c"}, {info, failing()}), kElementError});
  cases.push_back({structure(StructOpKind::WithFields, {"c"}, {lit(I(5)), lit(I(1))}), "error: expected struct, got I64(5)"});
  cases.push_back({structure(StructOpKind::WithFields, {"c"}, {}), "error: missing base struct"});
  expect_cases(cases);
}

// Concat of a scalar, Eval and WithFields nest their results one level deeper
// than an argument; at the limit they fail, and a level less passes.
TEST_F(OpsExprsTest, OperationsThatNestDeeperStopAtTheDepthLimit) {
  const auto struct_of_depth = [](uint32_t depth) {
    Value value = N();
    for (uint32_t level = 0; level < depth; ++level) value = St({{"n", value}});
    return value;
  };
  const auto result_depth = [this](E tree) {
    Result<BoundExpr> bound = bind::bind_expr(*graph_, names_, std::move(tree));
    if (!bound.ok()) return "bind error: " + bound.error().to_string();
    Result<Value> value = eval(*bound, EvalCtx{*graph_, state_, nullptr, 0, 1, 0});
    return value.ok() ? "depth " + std::to_string(value->depth()) : "error: " + value.error().to_string();
  };
  const std::string too_deep = "error: value is nested deeper than 1000 levels";
  for (const uint32_t depth : {value::kMaxDepth - 1, value::kMaxDepth}) {
    SCOPED_TRACE(depth);
    const Value argument = struct_of_depth(depth);
    const std::string expected = depth < value::kMaxDepth ? "depth 1000" : too_deep;
    EXPECT_EQ(result_depth(list(ListOpKind::Concat, {lit(I(1)), lit(argument)})), expected);
    EXPECT_EQ(result_depth(list(ListOpKind::Eval, {lit(L({I(1), I(2)})), lit(argument)})), expected);
    EXPECT_EQ(result_depth(structure(StructOpKind::WithFields, {"n"}, {lit(St({})), lit(argument)})), expected);
  }
  // Operations that keep their arguments' depth take the deepest lists.
  const Value deepest_list = L({struct_of_depth(value::kMaxDepth - 1)});
  EXPECT_EQ(result_depth(list(ListOpKind::Concat, {lit(deepest_list), lit(deepest_list)})), "depth 1000");
  EXPECT_EQ(result_depth(list(ListOpKind::Filter, {lit(deepest_list), lit(B(true))})), "depth 1000");
}

}  // namespace
}  // namespace korvane::dsl::eval
