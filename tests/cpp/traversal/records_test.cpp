/*
 * Checks two plain records around a search: the configuration builder, up to the run options it
 * hands over, and the search result, whose states can be converted by a fallible function. The
 * builder tests read its public fields first and then the options taken from it. The result tests
 * build small results with result_with() and count or record the calls of the mapping function,
 * since call order and early exit are part of what is fixed here.
 */
#include <string>
#include <vector>

#include "korvane/traversal/config.hpp"
#include "korvane/traversal/search_result.hpp"
#include "korvane_test.hpp"

namespace korvane::traversal {
namespace {

using graph::repo::OwnedGraphId;

// Two constant-true expressions with empty lists are enough to construct a builder; these tests
// never run a search with them.
dsl::DslKernel trivial_kernel() {
  using Expr = dsl::Expr<dsl::ColumnRef>;
  return dsl::DslKernel{Expr::literal(dsl::Value::boolean(true)), {}, Expr::literal(dsl::Value::boolean(true)), {}};
}

TEST(TraversalConfigBuilder, DefaultsOfANewBuilder) {
  config::TraversalConfigBuilder builder(trivial_kernel());
  EXPECT_FALSE(builder.max_depth.has_value());
  EXPECT_FALSE(builder.max_paths.has_value());
  EXPECT_TRUE(builder.start_nodes.empty());
  EXPECT_EQ(builder.max_visits_per_node, 1u);
  EXPECT_EQ(builder.strategy, algo::Strategy::Dfs);
  EXPECT_TRUE(builder.parallel);
  EXPECT_FALSE(builder.intermediate_states);
  EXPECT_FALSE(builder.progress);
  const algo::RunOptions options = builder.take_run_options();
  EXPECT_TRUE(options.parallel);
  EXPECT_EQ(options.max_visits_per_node, 1u);
  EXPECT_EQ(options.strategy, algo::Strategy::Dfs);
}

TEST(TraversalConfigBuilder, WithStartNodesKeepsOnlyTheLastList) {
  const std::vector<std::string> names = {"x", "y"};
  // The second call replaces the first list and does not append to it: three numbers followed by
  // two names leave two start nodes. Both element types end up as OwnedGraphId.
  config::TraversalConfigBuilder builder = config::TraversalConfigBuilder(trivial_kernel())
                                               .with_start_nodes(std::vector<uint64_t>{1, 2, 3})
                                               .with_start_nodes(names);
  EXPECT_EQ(builder.start_nodes, (std::vector<OwnedGraphId>{OwnedGraphId("x"), OwnedGraphId("y")}));
  builder.max_paths = 9;
  builder.strategy = algo::Strategy::Bfs;
  const algo::RunOptions options = builder.take_run_options();
  EXPECT_EQ(options.start_nodes.size(), 2u);
  EXPECT_EQ(options.max_paths, std::optional<uint64_t>(9));
  EXPECT_EQ(options.strategy, algo::Strategy::Bfs);
}

// Builds one path 1 -> 2 over edge 9 for each final state. max_depth is set to 4, which does not
// match these one-edge paths, so finding 4 in a mapped result means the statistics were carried
// over and not recomputed.
SearchResult<int> result_with(std::vector<int> finals, bool intermediate) {
  SearchResult<int> result;
  result.stats.stopped_paths = finals.size();
  result.stats.max_depth = 4;
  for (int final_state : finals) {
    GraphPath<int> path;
    path.nodes = {graph::repo::GraphId(uint64_t{1}), graph::repo::GraphId(uint64_t{2})};
    path.edges = {graph::repo::GraphId(uint64_t{9})};
    path.state = final_state;
    if (intermediate) path.intermediate_states = std::vector<int>{0, final_state};
    result.paths.push_back(path);
  }
  return result;
}

TEST(SearchResult, TryMapStateMapsFinalThenIntermediateStatesInOrder) {
  std::vector<int> seen;
  auto mapped = result_with({5, 6}, true).try_map_state([&](int state) -> Result<std::string> {
    seen.push_back(state);
    return std::to_string(state);
  });
  ASSERT_OK(mapped);
  // Each path costs three calls: its final state first, then the intermediate list, which here
  // ends with the final state again. Final state 5 therefore gives 5, 0, 5.
  EXPECT_EQ(seen, (std::vector<int>{5, 0, 5, 6, 0, 6}));
  ASSERT_EQ(mapped->paths.size(), 2u);
  EXPECT_EQ(mapped->paths[1].state, "6");
  EXPECT_EQ(mapped->paths[1].intermediate_states, (std::optional<std::vector<std::string>>{{"0", "6"}}));
  EXPECT_EQ(mapped->paths[0].edges, (std::vector<graph::repo::GraphId>{graph::repo::GraphId(uint64_t{9})}));
  EXPECT_EQ(mapped->stats.max_depth, 4u);
}

TEST(SearchResult, TryMapStateWithoutPathsNeverCallsTheFunction) {
  int calls = 0;
  auto mapped = result_with({}, false).try_map_state([&](int state) -> Result<int> {
    ++calls;
    return state;
  });
  ASSERT_OK(mapped);
  EXPECT_TRUE(mapped->paths.empty());
  EXPECT_EQ(mapped->stats.max_depth, 4u);
  EXPECT_EQ(calls, 0);
}

TEST(SearchResult, TryMapStateReturnsTheFirstError) {
  int calls = 0;
  auto mapped = result_with({1, 2, 3, 4}, false).try_map_state([&](int state) -> Result<int> {
    ++calls;
    // The third call fails, so state 4 is never passed on and the count stays at 3. The two values
    // mapped before it are dropped, because the result holds just the error.
    if (state == 3) return Error("cannot map state " + std::to_string(state));
    return state;
  });
  EXPECT_ERROR(mapped, "cannot map state 3");
  EXPECT_EQ(calls, 3);
}

}  // namespace
}  // namespace korvane::traversal
