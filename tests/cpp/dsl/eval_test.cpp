// The expression evaluator over bound trees: column reads (external IDs of
// the three ID kinds, payload cells, state slots), the list element, the
// conditional and the short-circuit And/Or with their Null handling and
// arity checks, the comparison fast path (its shapes, and its agreement with
// the generic comparison) and the argument evaluation order.
#include "korvane/dsl/eval.hpp"

#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "arrow_tables.hpp"
#include "korvane/dsl/bind.hpp"
#include "korvane_test.hpp"
#include "tree_builders.hpp"
#include "value_shorthand.hpp"

namespace korvane::dsl::eval {
namespace {

using namespace korvane::test_tables;
using namespace value_shorthand;
using namespace test;
using ops::ScalarOp;


// Values and errors become one string, so a single EXPECT_EQ covers both and a mismatch prints
// readably. The debug text names the value kind, so I64(10) and U64(10) do not compare equal here.
std::string outcome_text(const Result<Value>& outcome) {
  return outcome.ok() ? outcome->debug() : "error: " + outcome.error().to_string();
}

// Gives the bare words true and false, without the Bool(...) of `outcome_text`, and the same error
// prefix as the overload below, so the results of both can be compared directly.
std::string condition_text(const Result<bool>& outcome) {
  if (!outcome.ok()) return "error: " + outcome.error().to_string();
  return *outcome ? "true" : "false";
}

// The condition of a value as `eval_condition` must give it.
std::string condition_text(const Result<Value>& value) {
  // An evaluation error is passed on before `condition_value` is reached, since there is no value
  // to dereference. A value that is no condition then becomes an error in the other overload.
  if (!value.ok()) return "error: " + value.error().to_string();
  return condition_text(condition_value(*value));
}

// Throws on failure instead of asserting, because the fatal gtest macros need a function that
// returns void. The heap allocation lets the fixture hold an empty pointer until `SetUp` has built
// the graph.
std::unique_ptr<graph::Graph> build_graph(std::shared_ptr<arrow::RecordBatch> nodes,
                                          std::shared_ptr<arrow::RecordBatch> edges) {
  Result<graph::Graph> built = graph::Graph::from_tables(std::move(nodes), std::move(edges));
  if (!built.ok()) throw std::runtime_error(built.error().to_string());
  return std::make_unique<graph::Graph>(std::move(built).value());
}

// Nodes 10, 20, 30 (u64 IDs), edges 100: 10 -> 20 and 101: 20 -> 30. Node
// and edge payloads hold one column of each scalar kind plus a list column,
// with a null in row 1 of the node columns and row 1 of the edge columns.
class EvalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Row 0 holds ordinary cells and row 1 only nulls. The 16-byte string in column v is longer
    // than the 12 bytes an Arrow string view keeps inline, so that cell lives in a separate data
    // buffer, while "a" is stored in the view itself.
    const std::vector<Column> node_columns{
        column("i", i64_array({1, null, 3})),
        column("u", u64_array({3, null, 0})),
        column("f", f64_array({1.5, null, std::nan("")})),
        column("s", str_array({"a", null, "b"})),
        column("v", str_array({"a", null, "abcdefghijklmnop"}, StrKind::Utf8View)),
        column("b", bool_array({true, null, false})),
        column("l", json_array(arrow::list(arrow::int64()), "[[1], null, []]")),
    };
    graph_ = build_graph(nodes_u64({10, 20, 30}, node_columns),
                         edges_u64({{100, 10, 20}, {101, 20, 30}},
                                   {column("w", i64_array({5, null})), column("name", str_array({"x", null}))}));
    // The order must match `state_names_`, because binding turns a name into a slot index: a is
    // I64(7), b the list, and c a default `StateValue`, which reads as Null.
    state_ = {StateValue(I(7)), StateValue(Value::list({I(1), I(2)})), StateValue()};
  }

  // Binds `tree` with the state names a, b, c (slots 0, 1, 2).
  BoundExpr bound(E tree) const {
    // A binding failure throws and so ends the test at once. Errors that reach `EXPECT_ERROR`
    // through `run` therefore come from evaluation, not from binding.
    Result<BoundExpr> result = bind::bind_expr(*graph_, state_names_, std::move(tree));
    if (!result.ok()) throw std::runtime_error(result.error().to_string());
    return std::move(result).value();
  }

  // The defaults describe edge 100, from node row 0 (ID 10) to node row 1 (ID 20). Row 1 is the
  // null row, so with this context payload columns read through `ColumnRef::dest` give Null. The
  // element pointer is null, which makes `element()` fail.
  EvalCtx ctx(uint32_t src_row = 0, uint32_t dst_row = 1, uint32_t edge_row = 0) const {
    return EvalCtx{*graph_, state_, nullptr, src_row, dst_row, edge_row};
  }

  // Binds the tree anew for each call and consumes it, so a tree can be run once. The context is
  // separate so that a test can choose other rows or set an element.
  Result<Value> run(E tree, const EvalCtx& context) const { return eval(bound(std::move(tree)), context); }
  Result<Value> run(E tree) const { return run(std::move(tree), ctx()); }

  std::unique_ptr<graph::Graph> graph_;
  std::vector<std::string> state_names_{"a", "b", "c"};
  StateVec state_;
};

TEST_F(EvalTest, ColumnsReadTheirRowsAndSlots) {
  struct Case {
    E tree;
    std::string expected;
  };
  std::vector<Case> cases;
  cases.push_back({col(ColumnRef::src_id()), "U64(10)"});
  cases.push_back({col(ColumnRef::dest_id()), "U64(20)"});
  cases.push_back({col(ColumnRef::edge_id()), "U64(100)"});
  // The edge columns src and dest give the external IDs of the end nodes, not their row numbers:
  // U64(10) here, although the source is row 0.
  cases.push_back({col(ColumnRef::edge("src")), "U64(10)"});
  cases.push_back({col(ColumnRef::edge("dest")), "U64(20)"});
  cases.push_back({col(ColumnRef::src("i")), "I64(1)"});
  // The destination is row 1, where column i is null. A null cell is a Null value, not an error.
  cases.push_back({col(ColumnRef::dest("i")), "Null"});
  cases.push_back({col(ColumnRef::edge("name")), "Str(\"x\")"});
  cases.push_back({col(ColumnRef::src("l")), "List([I64(1)])"});
  cases.push_back({col(ColumnRef::state("a")), "I64(7)"});
  cases.push_back({col(ColumnRef::state("b")), "List([I64(1), I64(2)])"});
  cases.push_back({col(ColumnRef::state("c")), "Null"});
  cases.push_back({col(ColumnRef::state("z")), "Null"});  // in no part of the kernel
  cases.push_back({alias(alias(col(ColumnRef::src("s")))), "Str(\"a\")"});
  cases.push_back({lit(Value::list({S("p")})), "List([Str(\"p\")])"});
  for (Case& test_case : cases) {
    SCOPED_TRACE(test_case.expected);
    EXPECT_EQ(outcome_text(run(std::move(test_case.tree))), test_case.expected);
  }
}

TEST_F(EvalTest, StateSlotsAreSharedNotCopied) {
  ASSERT_OK_AND_ASSIGN(const Value list, run(col(ColumnRef::state("b"))));
  // Slot 1 is b, the list. Comparing payload identity rather than contents shows that reading a
  // state column hands out the stored list and does not duplicate it.
  EXPECT_TRUE(list.shares_payload(state_[1].value()));
}

TEST_F(EvalTest, IdsFollowTheGraphsIdKind) {
  const auto string_graph = build_graph(nodes_str({"a", "b"}), edges_str({{"e", "a", "b"}}));
  // A dense graph has no ID column: the row number serves as the ID. Its one edge leads from row 2
  // to row 1, so the expected IDs are 2 and 1, and 0 for the edge.
  const auto dense_graph = build_graph(dense_nodes(3), dense_edges({{2, 1}}));
  struct Case {
    const graph::Graph* graph;
    std::string src, dest, edge;
  };
  const Case cases[] = {
      {graph_.get(), "U64(10)", "U64(20)", "U64(100)"},
      {string_graph.get(), "Str(\"a\")", "Str(\"b\")", "Str(\"e\")"},
      {dense_graph.get(), "U64(2)", "U64(1)", "U64(0)"},
  };
  for (const Case& test_case : cases) {
    SCOPED_TRACE(test_case.src);
    // Edge 0 leads from row 0 to row 1, in the dense graph from row 2 to row 1.
    const uint32_t src_row = test_case.graph == dense_graph.get() ? 2 : 0;
    const EvalCtx context{*test_case.graph, {}, nullptr, src_row, 1, 0};
    for (auto [column, expected] : {std::pair{ColumnRef::src_id(), test_case.src},
                                    std::pair{ColumnRef::dest_id(), test_case.dest},
                                    std::pair{ColumnRef::edge_id(), test_case.edge}}) {
      // The tree is bound against the graph of the case, not the fixture's graph, so that binding
      // and evaluation see the same ID kind. No state names are needed, as only ID columns are
      // read.
      ASSERT_OK_AND_ASSIGN(BoundExpr tree, bind::bind_expr(*test_case.graph, {}, col(column)));
      EXPECT_EQ(outcome_text(eval(tree, context)), expected);
    }
  }
}

TEST_F(EvalTest, RowsWithoutExternalIdsFail) {
  // The graph has three nodes and two edges, so rows 7, 8 and 9 are past the end of their tables.
  // Each role has its own message, which shows which of the three lookups failed.
  const EvalCtx outside{*graph_, state_, nullptr, 7, 8, 9};
  EXPECT_ERROR(run(col(ColumnRef::src_id()), outside), "missing src id");
  EXPECT_ERROR(run(col(ColumnRef::dest_id()), outside), "missing dest id");
  EXPECT_ERROR(run(col(ColumnRef::edge_id()), outside), "missing edge id");
}

TEST_F(EvalTest, ElementOnlyInsideListEvaluation) {
  EXPECT_ERROR(run(element()), "pl.element() is only valid inside list.eval/list.filter");
  // The error of an operand becomes the result of the operation around it; the addition is not
  // carried out.
  EXPECT_ERROR(run(op(ScalarOp::Plus, {element(), lit(I(1))})),
               "pl.element() is only valid inside list.eval/list.filter");
  const Value item = S("item");
  EvalCtx inside = ctx();
  // `element` is a plain pointer, so `item` has to outlive the evaluation. With it set, the same
  // leaf that failed above yields the item, also through an alias.
  inside.element = &item;
  EXPECT_EQ(outcome_text(run(alias(element()), inside)), "Str(\"item\")");
}

TEST_F(EvalTest, ConditionalEvaluatesOnlyTheChosenBranch) {
  // The branch not taken would fail.
  EXPECT_EQ(outcome_text(run(when(lit(B(true)), lit(I(1)), element()))), "I64(1)");
  EXPECT_EQ(outcome_text(run(when(lit(B(false)), element(), lit(I(2))))), "I64(2)");
  // A Null condition selects the else branch, just as false does.
  EXPECT_EQ(outcome_text(run(when(lit(N()), element(), lit(I(3))))), "I64(3)");
  EXPECT_EQ(outcome_text(run(when(col(ColumnRef::src("b")), lit(S("yes")), lit(S("no"))))), "Str(\"yes\")");
  EXPECT_ERROR(run(when(lit(S("x")), lit(I(1)), lit(I(2)))), "expected boolean expression, got Str(\"x\")");
  // There is no truthiness: a numeric zero is refused as a condition instead of counting as false.
  EXPECT_ERROR(run(when(lit(I(0)), lit(I(1)), lit(I(2)))), "expected boolean expression, got I64(0)");
  // When the condition itself fails, its error is the outcome and neither branch is chosen.
  EXPECT_ERROR(run(when(element(), lit(I(1)), lit(I(2)))),
               "pl.element() is only valid inside list.eval/list.filter");
}

TEST_F(EvalTest, AndOrTreatNullAsFalse) {
  struct Case {
    Value left, right;
    std::string conjunction, disjunction;
  };
  // The result is a Bool even where an operand is Null. For example, true And Null gives
  // Bool(false), where three-valued logic would give Null.
  const Case cases[] = {
      {B(true), B(true), "Bool(true)", "Bool(true)"},   {B(true), B(false), "Bool(false)", "Bool(true)"},
      {B(false), B(true), "Bool(false)", "Bool(true)"}, {B(false), B(false), "Bool(false)", "Bool(false)"},
      {N(), B(true), "Bool(false)", "Bool(true)"},      {N(), N(), "Bool(false)", "Bool(false)"},
      {B(true), N(), "Bool(false)", "Bool(true)"},      {B(false), N(), "Bool(false)", "Bool(false)"},
  };
  for (const Case& test_case : cases) {
    SCOPED_TRACE(test_case.left.debug() + ", " + test_case.right.debug());
    EXPECT_EQ(outcome_text(run(op(ScalarOp::And, {lit(test_case.left), lit(test_case.right)}))),
              test_case.conjunction);
    EXPECT_EQ(outcome_text(run(op(ScalarOp::Or, {lit(test_case.left), lit(test_case.right)}))),
              test_case.disjunction);
  }
}

TEST_F(EvalTest, AndOrShortCircuit) {
  EXPECT_EQ(outcome_text(run(op(ScalarOp::And, {lit(B(false)), element()}))), "Bool(false)");
  // Null counts as false, so it decides an And by itself and the failing second argument is not
  // reached.
  EXPECT_EQ(outcome_text(run(op(ScalarOp::And, {lit(N()), element()}))), "Bool(false)");
  EXPECT_EQ(outcome_text(run(op(ScalarOp::Or, {lit(B(true)), element()}))), "Bool(true)");
  // Arguments after the second are never evaluated.
  EXPECT_EQ(outcome_text(run(op(ScalarOp::And, {lit(B(true)), lit(B(true)), element()}))), "Bool(true)");
  EXPECT_EQ(outcome_text(run(op(ScalarOp::Or, {lit(B(false)), lit(B(false)), element()}))), "Bool(false)");
  // The second argument is evaluated when the first does not decide.
  EXPECT_ERROR(run(op(ScalarOp::And, {lit(B(true)), element()})),
               "pl.element() is only valid inside list.eval/list.filter");
  // For Or, a Null on the left decides nothing, so the second argument is evaluated and its error
  // comes out.
  EXPECT_ERROR(run(op(ScalarOp::Or, {lit(N()), element()})),
               "pl.element() is only valid inside list.eval/list.filter");
}

TEST_F(EvalTest, AndOrRefuseOtherValues) {
  const std::string five = "expected boolean expression, got I64(5)";
  EXPECT_ERROR(run(op(ScalarOp::And, {lit(B(true)), lit(I(5))})), five);
  // The left operand is checked before the right one is considered: I64(5) And false is an error,
  // although false alone would settle the conjunction.
  EXPECT_ERROR(run(op(ScalarOp::And, {lit(I(5)), lit(B(false))})), five);
  EXPECT_ERROR(run(op(ScalarOp::Or, {lit(B(false)), lit(I(5))})), five);
  EXPECT_ERROR(run(op(ScalarOp::Or, {lit(I(5)), lit(B(true))})), five);
  EXPECT_ERROR(run(op(ScalarOp::Or, {lit(B(false)), col(ColumnRef::src("s"))})),
               "expected boolean expression, got Str(\"a\")");
}

TEST_F(EvalTest, ArityIsCheckedBeforeAnythingIsEvaluated) {
  // The single argument would fail if it were evaluated.
  for (const ScalarOp scalar_op : {ScalarOp::And, ScalarOp::Or, ScalarOp::Eq, ScalarOp::GtEq}) {
    SCOPED_TRACE(std::string(ops::scalar::op_name(scalar_op)));
    // With one argument, the complaint is about the missing argument 1 and not about the element,
    // which proves that the count is checked first. With none, argument 0 is the first one
    // missing.
    EXPECT_ERROR(run(op(scalar_op, {element()})), "missing scalar op argument 1");
    EXPECT_ERROR(run(op(scalar_op, {})), "missing scalar op argument 0");
  }
  // Other operations evaluate their arguments first.
  EXPECT_ERROR(run(op(ScalarOp::Plus, {element()})), "pl.element() is only valid inside list.eval/list.filter");
  // The literal evaluates without trouble, so here it is the operation itself that finds its
  // second argument missing.
  EXPECT_ERROR(run(op(ScalarOp::Plus, {lit(I(1))})), "missing scalar op argument 1");
}

TEST_F(EvalTest, GenericOperationsGetEvaluatedArguments) {
  // Slot a holds I64(7) and column w holds 5 in edge row 0. The sum 12 comes back as U64 although
  // both operands are I64, so the expected text must not be changed to I64(12).
  EXPECT_EQ(outcome_text(run(op(ScalarOp::Plus, {col(ColumnRef::state("a")), col(ColumnRef::edge("w"))}))),
            "U64(12)");
  EXPECT_EQ(outcome_text(run(op(ScalarOp::Eq, {col(ColumnRef::src_id()), col(ColumnRef::edge("src"))}))),
            "Bool(true)");
  EXPECT_EQ(outcome_text(run(op(ScalarOp::Lt, {col(ColumnRef::state("a")), lit(I(8))}))), "Bool(true)");
  EXPECT_EQ(outcome_text(run(op(ScalarOp::Not, {col(ColumnRef::src("b"))}))), "Bool(false)");
  // Column i is null in the destination row. Arithmetic refuses a Null operand with an error
  // instead of passing the Null on.
  EXPECT_ERROR(run(op(ScalarOp::Divide, {col(ColumnRef::dest("i")), lit(I(1))})), "expected number");
}

TEST_F(EvalTest, EvalArgsStopsAtTheFirstError) {
  std::vector<BoundExpr> args;
  args.push_back(bound(lit(I(1))));
  args.push_back(bound(element()));
  args.push_back(bound(col(ColumnRef::src_id())));
  // Row 7 would make the third argument fail too, with "missing src id". Getting the element error
  // instead shows that arguments run from left to right and stop at the first failure.
  const EvalCtx outside{*graph_, state_, nullptr, 7, 8, 9};
  EXPECT_ERROR(eval_args(args, outside), "pl.element() is only valid inside list.eval/list.filter");

  // With the failing argument gone and valid rows in the context, the two remaining values must
  // come back in argument order.
  args.erase(args.begin() + 1);
  ASSERT_OK_AND_ASSIGN(const ValueList values, eval_args(args, ctx()));
  ASSERT_EQ(values.size(), 2u);
  EXPECT_EQ(values[0].debug(), "I64(1)");
  EXPECT_EQ(values[1].debug(), "U64(10)");
}

TEST_F(EvalTest, FastPathAppliesToPayloadColumnsAgainstLiterals) {
  struct Case {
    std::string name;
    E left, right;
    bool applies;
  };
  std::vector<Case> cases;
  cases.push_back({"edge column, literal", col(ColumnRef::edge("w")), lit(I(5)), true});
  cases.push_back({"literal, src column", lit(I(5)), col(ColumnRef::src("i")), true});
  cases.push_back({"aliased dest column, aliased literal", alias(col(ColumnRef::dest("s"))), alias(lit(S("a"))), true});
  cases.push_back({"list column", col(ColumnRef::src("l")), lit(I(1)), false});
  cases.push_back({"state column", col(ColumnRef::state("a")), lit(I(7)), false});
  cases.push_back({"id column", col(ColumnRef::src_id()), lit(I(10)), false});
  cases.push_back({"two columns", col(ColumnRef::src("i")), col(ColumnRef::dest("i")), false});
  cases.push_back({"two literals", lit(I(1)), lit(I(1)), false});
  cases.push_back({"computed operand", col(ColumnRef::src("i")), op(ScalarOp::Plus, {lit(I(1)), lit(I(1))}), false});
  for (Case& test_case : cases) {
    SCOPED_TRACE(test_case.name);
    std::vector<BoundExpr> args;
    args.push_back(bound(std::move(test_case.left)));
    args.push_back(bound(std::move(test_case.right)));
    // An empty optional means that the fast path declines and the caller has to use the generic
    // comparison. Only that decision is checked here, not the computed value.
    EXPECT_EQ(try_eval_scalar_fast_path(ScalarOp::Eq, args, ctx()).has_value(), test_case.applies);
  }
  std::vector<BoundExpr> args;
  args.push_back(bound(col(ColumnRef::edge("w"))));
  args.push_back(bound(lit(I(5))));
  args.push_back(bound(element()));  // ignored
  // The operands have a fitting shape, so it is the operation that rules the fast path out: Plus
  // is not a comparison.
  EXPECT_FALSE(try_eval_scalar_fast_path(ScalarOp::Plus, args, ctx()).has_value());
  // Column w is 5 in edge row 0, so 5 >= 5 holds. The optional wraps a Result, hence the two steps
  // of checking that it is set and then rendering what it contains.
  const auto decided = try_eval_scalar_fast_path(ScalarOp::GtEq, args, ctx());
  ASSERT_TRUE(decided.has_value());
  EXPECT_EQ(outcome_text(*decided), "Bool(true)");
}

// Every payload column kind, literal kind, comparison, operand order and row:
// the fast path (column and literal, aliased) and the generic path (the
// literal computed by a conditional) give the same value or error.
TEST_F(EvalTest, FastPathAgreesWithTheGenericComparison) {
  const std::vector<ColumnRef> columns{ColumnRef::src("i"), ColumnRef::src("u"), ColumnRef::src("f"),
                                       ColumnRef::dest("s"), ColumnRef::dest("v"), ColumnRef::src("b"),
                                       ColumnRef::edge("w"), ColumnRef::edge("name"), ColumnRef::src("l")};
  const std::vector<Value> literals{I(3),           Value::u64(0), Value::f64(1.5), Value::f64(std::nan("")),
                                    S("a"),         S("abcdefghijklmnop"), B(true),  B(false),
                                    N(),            Value::list({I(1)})};
  const ScalarOp comparisons[] = {ScalarOp::Eq, ScalarOp::NotEq, ScalarOp::Lt,
                                  ScalarOp::LtEq, ScalarOp::Gt, ScalarOp::GtEq};
  for (const ColumnRef& column : columns) {
    for (const Value& literal : literals) {
      for (const ScalarOp comparison : comparisons) {
        for (const bool literal_first : {false, true}) {
          // Puts the two sides in the order under test. Swapping matters for the ordering
          // comparisons, where column < literal and literal < column differ.
          auto operands = [&](E column_side, E literal_side) {
            std::vector<E> args;
            args.push_back(std::move(column_side));
            args.push_back(std::move(literal_side));
            if (literal_first) std::swap(args[0], args[1]);
            return args;
          };
          const BoundExpr fast = bound(op(comparison, operands(alias(col(column)), alias(lit(literal)))));
          // The conditional yields the same literal, but its shape is a computed operand, which
          // the fast path declines. Simplifying it to a plain literal would make both trees take
          // the same route and the comparison would prove nothing.
          const BoundExpr generic =
              bound(op(comparison, operands(col(column), when(lit(B(true)), lit(literal), lit(N())))));
          for (uint32_t row : {0u, 1u}) {
            SCOPED_TRACE(column.name + " " + std::string(ops::scalar::op_name(comparison)) + " " +
                         literal.debug() + (literal_first ? " literal first" : "") + " row " +
                         std::to_string(row));
            // Row 0 uses source row 0, destination row 2 and edge row 0, all without nulls.
            // Destination row 2 holds the long string, so v meets an equal literal. Row 1 uses row
            // 1 throughout, where the columns are null.
            const EvalCtx context = ctx(row == 0 ? 0 : 1, row == 0 ? 2 : 1, row);
            EXPECT_EQ(outcome_text(eval(fast, context)), outcome_text(eval(generic, context)));
            // `eval_condition` is a separate entry point, so its answer is checked against the
            // condition derived from the generic value, errors included.
            EXPECT_EQ(condition_text(eval_condition(fast, context)), condition_text(eval(generic, context)));
          }
        }
      }
    }
  }
}

TEST_F(EvalTest, ConditionsOfValues) {
  struct Case {
    E tree;
    std::string expected;
  };
  std::vector<Case> cases;
  cases.push_back({lit(B(true)), "true"});
  cases.push_back({lit(N()), "false"});
  cases.push_back({alias(col(ColumnRef::src("b"))), "true"});
  cases.push_back({col(ColumnRef::dest("b")), "false"});  // a null cell
  cases.push_back({op(ScalarOp::Gt, {col(ColumnRef::edge("w")), lit(I(4))}), "true"});
  // An ordering against a Null cell does not fail. As a condition it counts as false.
  cases.push_back({op(ScalarOp::Gt, {col(ColumnRef::dest("i")), lit(I(4))}), "false"});  // Null ordering
  // Ordering a string against an integer is an error, and it must reach the caller rather than
  // turn into false.
  cases.push_back({op(ScalarOp::Lt, {lit(S("a")), col(ColumnRef::src("i"))}), "error: cannot compare values"});
  cases.push_back({op(ScalarOp::Eq, {col(ColumnRef::state("a")), lit(I(7))}), "true"});
  cases.push_back({col(ColumnRef::state("a")), "error: expected boolean expression, got I64(7)"});
  // The arity check also holds on the condition route: the missing argument is reported, not the
  // failing element.
  cases.push_back({op(ScalarOp::Eq, {element()}), "error: missing scalar op argument 1"});
  for (Case& test_case : cases) {
    SCOPED_TRACE(test_case.expected);
    EXPECT_EQ(condition_text(eval_condition(bound(std::move(test_case.tree)), ctx())), test_case.expected);
  }
}

TEST_F(EvalTest, ReaderErrorsPassUnchanged) {
  // Binding accepts a list of dates; the unsupported item type shows up only when the cell is
  // read. One node without edges is enough, because only the source row is read.
  const auto graph = build_graph(
      nodes_u64({1}, {column("l", json_array(arrow::list(arrow::date32()), "[[1]]"))}), edges_u64({}));
  ASSERT_OK_AND_ASSIGN(const BoundExpr tree,
                       bind::bind_expr(*graph, {}, op(ScalarOp::Eq, {col(ColumnRef::src("l")), lit(I(1))})));
  // The message must be exactly the reader's own, with nothing added by the comparison around it.
  EXPECT_ERROR(eval(tree, EvalCtx{*graph, {}, nullptr, 0, 0, 0}), "unsupported list/struct value type: Date32");
}

TEST_F(EvalTest, StateSlotOutsideTheStateIsAProgrammingError) {
  // Binding happens outside `EXPECT_THROW`, so the exception can only come from the evaluation.
  // The name c is bound to slot 2.
  const BoundExpr tree = bound(col(ColumnRef::state("c")));
  const StateVec short_state{StateValue(I(1))};
  // The state has one entry, so slot 2 is out of range. A state that does not match the bound
  // names is a caller's mistake and throws, unlike the data-dependent failures above, which come
  // back as a Result.
  EXPECT_THROW((void)eval(tree, EvalCtx{*graph_, short_state, nullptr, 0, 1, 0}), ProgrammingError);
}

}  // namespace
}  // namespace korvane::dsl::eval
