/*
 * Checks two properties of expression trees: a copy owns its nodes while sharing literal text, and
 * mapping the columns of a tree or an argument list gives the same shape over another column type,
 * or the first error.
 */
#include "korvane/dsl/expr.hpp"

#include <string>

#include "korvane_test.hpp"

namespace korvane::dsl::expr {
namespace {

using E = Expr<ColumnRef>;

// A bound column for tests: the reference's name with a marker.
struct Named {
  std::string text;
};

TEST(Expr, CopyIsDeepButLiteralsShareTheirText) {
  auto source = std::make_unique<E>(E::alias(
      "x", E::scalar(ops::ScalarOp::Plus, {E::column(ColumnRef::edge("w")), E::literal(Value::str("abc"))})));
  const E copy = *source;
  const auto& original_literal = source->as<E::Alias>()->inner->as<E::Scalar>()->args[1].as<E::Literal>()->value;
  const auto& copied_literal = copy.as<E::Alias>()->inner->as<E::Scalar>()->args[1].as<E::Literal>()->value;
  EXPECT_TRUE(original_literal.shared_str().same_text(copied_literal.shared_str()));
  // Destroying the source first shows that the copy depends on none of its nodes and that the
  // shared text outlives it.
  source.reset();
  EXPECT_EQ(copied_literal.str_value(), "abc");
  EXPECT_EQ(copy.as<E::Alias>()->inner->as<E::Scalar>()->args[0].as<E::Column>()->column, ColumnRef::edge("w"));
}

TEST(Expr, MapArgsStopsAtTheFirstFailure) {
  int calls = 0;
  auto mapping = [&](ColumnRef&& ref) -> Result<Named> {
    ++calls;
    if (ref.name == "bad") return Error("cannot bind " + ref.name);
    return Named{ref.name};
  };
  std::vector<E> empty;
  // An empty list never calls the mapping, so calls is still 0 when the next list is mapped.
  ASSERT_OK_AND_ASSIGN(auto none, map_args(std::move(empty), mapping));
  EXPECT_TRUE(none.empty());

  std::vector<E> args;
  args.push_back(E::column(ColumnRef::src("a")));
  args.push_back(E::column(ColumnRef::src("bad")));
  args.push_back(E::column(ColumnRef::src("c")));
  EXPECT_ERROR(map_args(std::move(args), mapping), "cannot bind bad");
  // Calls were made for a and bad but not for c. This check has to come before the tree below,
  // which uses the same counter.
  EXPECT_EQ(calls, 2);

  E tree = E::ternary(E::column(ColumnRef::state("p")), E::literal(Value::i64(1)),
                      E::scalar(ops::ScalarOp::Not, {E::column(ColumnRef::dest("q"))}));
  ASSERT_OK_AND_ASSIGN(Expr<Named> bound, try_map_column(std::move(tree), mapping));
  const auto* ternary = bound.as<Expr<Named>::Ternary>();
  ASSERT_NE(ternary, nullptr);
  EXPECT_EQ(ternary->predicate->as<Expr<Named>::Column>()->column.text, "p");
  EXPECT_EQ(ternary->falsy->as<Expr<Named>::Scalar>()->args[0].as<Expr<Named>::Column>()->column.text, "q");
}

}  // namespace
}  // namespace korvane::dsl::expr
