// End-to-end expression-kernel searches: kernels compiled from Polars
// expression JSON, bound to graphs built from Arrow tables, run through
// `algo::search` serially and in parallel, depth-first and breadth-first.
// Paths (external IDs of every kind), named states in slot order,
// intermediate states and counters are checked, and binding errors are shown
// to come before any search work.
#include "korvane/traversal/expr_search.hpp"

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "arrow_tables.hpp"
#include "engine_fixture.hpp"
#include "korvane/dsl/bind.hpp"
#include "korvane/pool.hpp"
#include "korvane/traversal/engine/drivers.hpp"
#include "korvane/traversal/expr_kernel.hpp"
#include "korvane/traversal/graph_search.hpp"
#include "korvane_test.hpp"
#include "polars_text.hpp"

namespace korvane::traversal::algo {
namespace {

using namespace korvane::test_tables;
using namespace korvane::polars_text;
using config::TraversalConfigBuilder;
using dsl::NamedJson;
using dsl::NamedValue;
using dsl::Value;

// Checked at compile time, so a bound kernel that no longer meets the search's kernel concept is
// reported here and not from inside the search templates.
static_assert(kernel::Kernel<dsl::BoundKernel>);

// Throws on a failed compile because a helper that returns a value cannot use the ASSERT macros;
// GoogleTest reports the exception as a failure of the running test. An error that a test expects
// from search() therefore comes from a kernel that did compile.
dsl::DslKernel compile(const std::string& visit, std::vector<NamedJson> next_state, const std::string& stop,
                       std::vector<NamedValue> initial_state = {}) {
  Result<dsl::DslKernel> kernel =
      dsl::DslKernel::from_polars_json(visit, std::move(next_state), stop, std::move(initial_state));
  if (!kernel.ok()) throw std::runtime_error(kernel.error().to_string());
  return std::move(kernel).value();
}

// Returns the graph on the heap, so its address stays the same when the pointer moves into a test
// case or the fixture. Tables that are refused throw, as in compile().
std::unique_ptr<graph::Graph> build_graph(std::shared_ptr<arrow::RecordBatch> nodes,
                                          std::shared_ptr<arrow::RecordBatch> edges) {
  Result<graph::Graph> built = graph::Graph::from_tables(std::move(nodes), std::move(edges));
  if (!built.ok()) throw std::runtime_error(built.error().to_string());
  return std::make_unique<graph::Graph>(std::move(built).value());
}

// Keeps the order in which the state holds its slots, so comparing texts also checks slot order.
// debug() writes the kind of a value with it, which keeps I64(1) and U64(1) apart; a state without
// slots gives "{}".
std::string state_text(const NamedState& state) {
  std::string text = "{";
  for (size_t index = 0; index < state.size(); ++index) {
    if (index > 0) text += ", ";
    text += state[index].first + ": " + state[index].second.debug();
  }
  return text + "}";
}

// "a b c | e1 e2 | {hops: U64(2)}", IDs in their display form (borrowed or
// owned paths).
template <class Path>
std::string path_text(const Path& path) {
  std::string text;
  // The text is empty only before the first node, so that test places the separators. Edges each
  // bring their own leading space instead, and a path of one node and no edges would read "0 | |
  // {}".
  for (const auto& node : path.nodes) text += (text.empty() ? "" : " ") + node.display();
  text += " |";
  for (const auto& edge : path.edges) text += " " + edge.display();
  return text + " | " + state_text(path.state);
}

// The parameter hides the error-carrying Result inside this function; any type with a `paths`
// range fits, borrowed or owned. Texts keep the order of the paths, so callers that do not sort
// them also check the order of the search.
template <class Result>
std::vector<std::string> path_texts(const Result& result) {
  std::vector<std::string> texts;
  for (const auto& path : result.paths) texts.push_back(path_text(path));
  return texts;
}

// Counts hops; stops on reaching node "c" (string IDs a, b, c, d).
TraversalConfigBuilder hops_to_c(std::vector<graph::OwnedGraphId> starts) {
  // The count starts as I64(0) but adding the literal 1 gives a U64, so the kind changes on the
  // first edge. The expected texts depend on that.
  TraversalConfigBuilder builder(compile(lit_bool(true), {{"hops", binary(col("state.hops"), "Plus", lit_int(1))}},
                                         binary(col("dest.id"), "Eq", lit_str("c")), {{"hops", Value::i64(0)}}));
  builder.start_nodes = std::move(starts);
  return builder;
}

// a -e1-> b -e2-> c -e4-> d, and a -e3-> c.
std::unique_ptr<graph::Graph> letters_graph() {
  // The order of the edge rows matters: e1 stands before e3, so a depth-first search finishes the
  // path through b before it takes the direct edge to c.
  return build_graph(nodes_str({"a", "b", "c", "d"}),
                     edges_str({{"e1", "a", "b"}, {"e2", "b", "c"}, {"e3", "a", "c"}, {"e4", "c", "d"}}));
}

TEST(ExprSearch, PathsCarryExternalIdsNamedStatesAndCounters) {
  const auto graph = letters_graph();
  // Serial: on a pool of one thread, one start would make a parallel search.
  TraversalConfigBuilder builder = hops_to_c({"a"});
  builder.parallel = false;
  ASSERT_OK_AND_ASSIGN(const SearchResult<NamedState> result, search(*graph, std::move(builder)));
  // From a, e1 gives hops 1 at b and goes on, e2 gives hops 2 at c and stops; then e3 reaches c
  // with hops 1. That c ends both paths shows visits are counted per path. Nothing continues from
  // c, so e4 is not evaluated.
  EXPECT_EQ(path_texts(result), (std::vector<std::string>{"\"a\" \"b\" \"c\" | \"e1\" \"e2\" | {hops: U64(2)}",
                                                          "\"a\" \"c\" | \"e3\" | {hops: U64(1)}"}));
  EXPECT_FALSE(result.paths[0].intermediate_states.has_value());
  // Fields not set below keep their defaults, so the comparison also covers counters such as
  // rejected_edges, skipped_revisits and parallel_edges.
  SearchStats expected;
  expected.start_nodes = 1;
  expected.path_entries = 4;  // the root and three accepted edges
  expected.evaluated_edges = 3;
  expected.accepted_edges = 3;
  expected.stopped_paths = 2;
  expected.max_depth = 2;
  EXPECT_EQ(result.stats, expected);
}

TEST(ExprSearch, IntermediateStatesRunFromTheInitialToTheFinalState) {
  const auto graph = letters_graph();
  TraversalConfigBuilder builder = hops_to_c({"a"});
  builder.intermediate_states = true;
  ASSERT_OK_AND_ASSIGN(const SearchResult<NamedState> result, search(*graph, std::move(builder)));
  ASSERT_EQ(result.paths.size(), 2u);
  const GraphPath<NamedState>& path = result.paths[0];
  ASSERT_TRUE(path.intermediate_states.has_value());
  std::vector<std::string> states;
  for (const NamedState& state : *path.intermediate_states) states.push_back(state_text(state));
  // A path of two edges has three states: the initial one, still I64, and one after each edge. The
  // last must agree with the state of the path itself.
  EXPECT_EQ(states, (std::vector<std::string>{"{hops: I64(0)}", "{hops: U64(1)}", "{hops: U64(2)}"}));
  EXPECT_EQ(states.back(), state_text(path.state));
}

TEST(ExprSearch, PathsCarryTheGraphsIdKind) {
  // The same topology (0 -> 1 -> 2) with u64 IDs, dense IDs and string IDs.
  struct Case {
    // Each case owns its graph, and its start ID has the kind of that graph's node IDs.
    std::string name;
    std::unique_ptr<graph::Graph> graph;
    graph::OwnedGraphId start;
    std::string expected;
  };
  std::vector<Case> cases;
  cases.push_back({"u64", build_graph(nodes_u64({7, 8, 9}), edges_u64({{70, 7, 8}, {80, 8, 9}})), uint64_t{7},
                   "7 8 9 | 70 80 | {n: U64(2)}"});
  // Dense edges have no ID column here; their IDs are their row positions, hence "0 1" for the
  // edges.
  cases.push_back({"dense", build_graph(dense_nodes(3), dense_edges({{0, 1}, {1, 2}})), uint64_t{0},
                   "0 1 2 | 0 1 | {n: U64(2)}"});
  // LargeUtf8 columns use Arrow's string layout with 64-bit offsets, so this case reads IDs from
  // it and not from the default layout of the helpers.
  cases.push_back({"str", build_graph(nodes_str({"x", "y", "z"}, StrKind::LargeUtf8),
                                      edges_str({{"p", "x", "y"}, {"q", "y", "z"}}, StrKind::LargeUtf8)),
                   "x", "\"x\" \"y\" \"z\" | \"p\" \"q\" | {n: U64(2)}"});
  for (Case& test_case : cases) {
    SCOPED_TRACE(test_case.name);
    // edge.src and edge.dest read the edge's source and target IDs.
    TraversalConfigBuilder builder(compile(binary(col("edge.src"), "NotEq", col("edge.dest")),
                                           {{"n", binary(col("state.n"), "Plus", lit_int(1))}},
                                           binary(col("state.n"), "Eq", lit_int(2)), {{"n", Value::i64(0)}}));
    builder.start_nodes = {test_case.start};
    ASSERT_OK_AND_ASSIGN(const SearchResult<NamedState> result, search(*test_case.graph, std::move(builder)));
    EXPECT_EQ(path_texts(result), std::vector<std::string>{test_case.expected});
  }
}

TEST(ExprSearch, StatesAreNamedInSlotOrder) {
  const auto graph = letters_graph();
  // Written b first, then a; next_state adds c.
  TraversalConfigBuilder builder(compile(lit_bool(true), {{"c", col("dest.id")}}, lit_bool(true),
                                         {{"b", Value::str("second")}, {"a", Value::list({Value::i64(1)})}}));
  builder.start_nodes = {"a"};
  ASSERT_OK_AND_ASSIGN(const SearchResult<NamedState> result, search(*graph, std::move(builder)));
  EXPECT_EQ(path_texts(result),
            (std::vector<std::string>{
                "\"a\" \"b\" | \"e1\" | {a: List([I64(1)]), b: Str(\"second\"), c: Str(\"b\")}",
                "\"a\" \"c\" | \"e3\" | {a: List([I64(1)]), b: Str(\"second\"), c: Str(\"c\")}"}));
}

TEST(ExprSearch, StopSeesTheNewStateOnAChain) {
  const auto graph = build_graph(dense_nodes(6), dense_edges({{0, 1}, {1, 2}, {2, 3}, {3, 4}, {4, 5}}));
  // From node 0 the count is 1, 2, 3 after three edges, and the path stops at node 3. Were stop
  // given the state from before the edge, it would see 2 there and run on to node 4 with a count
  // of 4.
  TraversalConfigBuilder builder(compile(lit_bool(true), {{"count", binary(col("state.count"), "Plus", lit_int(1))}},
                                         binary(col("state.count"), "GtEq", lit_int(3)), {{"count", Value::i64(0)}}));
  builder.start_nodes = {uint64_t{0}, uint64_t{2}};
  ASSERT_OK_AND_ASSIGN(const SearchResult<NamedState> result, search(*graph, std::move(builder)));
  EXPECT_EQ(path_texts(result), (std::vector<std::string>{"0 1 2 3 | 0 1 2 | {count: U64(3)}",
                                                          "2 3 4 5 | 2 3 4 | {count: U64(3)}"}));
  // Three edges for each start. Edge 2, from node 2 to node 3, is evaluated once for each of them:
  // starts do not share visited nodes.
  EXPECT_EQ(result.stats.evaluated_edges, 6u);
  EXPECT_EQ(result.stats.max_depth, 3u);
}

TEST(ExprSearch, VisitRejectsAndCountsRejections) {
  // Edge weights 1, 5, 2, 9 on e1..e4; only edges lighter than 5 are walked;
  // paths stop at d or when no lighter edge leaves (never: e4 is heavy).
  const auto graph = build_graph(nodes_str({"a", "b", "c", "d"}),
                                 edges_str({{"e1", "a", "b"}, {"e2", "b", "c"}, {"e3", "a", "c"}, {"e4", "c", "d"}},
                                           StrKind::Utf8, {column("w", i64_array({1, 5, 2, 9}))}));
  // The comparison is strict, so e2 with a weight of exactly 5 is rejected. The stop expression
  // has its literal on the left and matches c; e3 ends its path there, and e4 is never evaluated.
  TraversalConfigBuilder builder(compile(binary(col("edge.w"), "Lt", lit_int(5)),
                                         {{"total", binary(col("state.total"), "Plus", col("edge.w"))}},
                                         binary(lit_str("c"), "Eq", col("dest.id")), {{"total", Value::i64(0)}}));
  builder.start_nodes = {"a"};
  ASSERT_OK_AND_ASSIGN(const SearchResult<NamedState> result, search(*graph, std::move(builder)));
  // e1 is accepted too, but the only edge out of b is rejected, and a path that runs out of edges
  // without a stop is not emitted. So two accepted edges give one path, whose total is the weight
  // of e3 alone.
  EXPECT_EQ(path_texts(result), (std::vector<std::string>{"\"a\" \"c\" | \"e3\" | {total: U64(2)}"}));
  EXPECT_EQ(result.stats.evaluated_edges, 3u);  // e1, e2 (rejected), e3
  EXPECT_EQ(result.stats.rejected_edges, 1u);
  EXPECT_EQ(result.stats.accepted_edges, 2u);
}

TEST(ExprSearch, TransitionErrorsEndTheSearch) {
  const auto graph = letters_graph();
  struct Case {
    std::string visit, stop, message;
  };
  // A number is not taken for a truth value, in visit or in stop. The second message names "b",
  // the destination of e1, so the error comes from evaluating the first edge out of a.
  const Case cases[] = {
      {lit_int(1), lit_bool(true), "expected boolean expression, got I64(1)"},
      {lit_bool(true), col("dest.id"), "expected boolean expression, got Str(\"b\")"},
      {element(), lit_bool(true), "pl.element() is only valid inside list.eval/list.filter"},
  };
  for (const Case& test_case : cases) {
    SCOPED_TRACE(test_case.message);
    TraversalConfigBuilder builder(compile(test_case.visit, {}, test_case.stop));
    builder.start_nodes = {"a"};
    EXPECT_ERROR(search(*graph, std::move(builder)), test_case.message);
  }
}

TEST(ExprSearch, BindingFailsBeforeAnySearchWork) {
  const auto graph = letters_graph();
  // The unknown start node is never resolved and no progress is written.
  TraversalConfigBuilder broken(compile(col("edge.missing"), {}, col("src.also_missing")));
  // Visit and stop both name an unknown column, and the start node is unknown as well. The error
  // must be the one about the visit column, which shows that binding comes before start nodes are
  // resolved.
  broken.start_nodes = {"nope"};
  broken.progress = true;
  ::testing::internal::CaptureStderr();
  // The result is kept and checked later, so that the capture of stderr is closed before any
  // assertion runs.
  const Result<SearchResult<NamedState>> failed = search(*graph, std::move(broken));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_ERROR(failed, "column \"missing\" is missing");

  // The same search with a kernel that binds reaches the start node and
  // writes its final progress line.
  TraversalConfigBuilder bound(compile(lit_bool(true), {}, lit_bool(true)));
  bound.start_nodes = {"nope"};
  bound.progress = true;
  ::testing::internal::CaptureStderr();
  const Result<SearchResult<NamedState>> unknown = search(*graph, std::move(bound));
  // This is the control for the empty capture above: with progress on, a search that gets past
  // binding does write, so silence there means that no search began.
  EXPECT_NE(::testing::internal::GetCapturedStderr(), "");
  EXPECT_ERROR(unknown, "unknown start node \"nope\"");
}

TEST(ExprSearch, OptionsReachTheSearch) {
  const auto graph = build_graph(dense_nodes(4), dense_edges({{0, 1}, {1, 2}, {2, 3}, {1, 0}}));
  // Stops on every edge into node 3, continues elsewhere.
  auto builder = [] {
    // A search consumes its configuration, so each variant below starts from a fresh one. Serial
    // runs keep the order of paths and the skip counter exact.
    TraversalConfigBuilder config(compile(lit_bool(true), {}, binary(col("dest.id"), "Eq", lit_int(3))));
    config.start_nodes = {uint64_t{0}};
    config.parallel = false;
    return config;
  };
  ASSERT_OK_AND_ASSIGN(const auto plain, search(*graph, builder()));
  EXPECT_EQ(path_texts(plain), (std::vector<std::string>{"0 1 2 3 | 0 1 2 | {}"}));
  EXPECT_EQ(plain.stats.skipped_revisits, 1u);  // 1 -> 0 would revisit the root

  TraversalConfigBuilder revisits = builder();
  revisits.max_visits_per_node = 2;
  ASSERT_OK_AND_ASSIGN(const auto twice, search(*graph, std::move(revisits)));
  // The cap counts visits within one path. With 2, the edge from 1 back to 0 may be taken once: 0
  // 1 0 1 2 3 visits 0 and 1 twice, and a third visit to 0 is refused, so the search ends.
  EXPECT_EQ(path_texts(twice), (std::vector<std::string>{"0 1 2 3 | 0 1 2 | {}", "0 1 0 1 2 3 | 0 3 0 1 2 | {}"}));

  TraversalConfigBuilder shallow = builder();
  // Node 3 is three edges away. A path cut off by the depth limit has not been stopped by the
  // kernel and is not emitted.
  shallow.max_depth = 2;
  ASSERT_OK_AND_ASSIGN(const auto none, search(*graph, std::move(shallow)));
  EXPECT_TRUE(none.paths.empty());

  TraversalConfigBuilder limited = builder();
  limited.max_visits_per_node = 2;
  limited.max_paths = 1;
  // Both paths of the cap of 2 are possible here, but breadth-first reaches the one of three edges
  // before the one of five, so a limit of one path keeps the shorter.
  limited.strategy = Strategy::Bfs;
  ASSERT_OK_AND_ASSIGN(const auto first, search(*graph, std::move(limited)));
  EXPECT_EQ(path_texts(first), (std::vector<std::string>{"0 1 2 3 | 0 1 2 | {}"}));

  TraversalConfigBuilder zero_cap = builder();
  zero_cap.max_visits_per_node = 0;
  // A cap of zero is an error, not a search that finds nothing.
  EXPECT_ERROR(search(*graph, std::move(zero_cap)), "max_visits_per_node must be at least 1");
}

// A graph of 256 nodes where node n leads to n + 7, n + 14 and n + 21 (mod
// 256), large enough for both parallel searches to use the pool; edge
// weights and node kinds vary. The kernel walks edges lighter than 40, sums
// their weights and stops at a total of 60 or on a node of kind "x".
class ExprSearchParallel : public ::testing::Test {
 protected:
  void SetUp() override {
    constexpr uint64_t kNodes = 256;
    std::vector<std::pair<uint64_t, uint64_t>> pairs;
    std::vector<std::optional<int64_t>> weights;
    for (uint64_t node = 0; node < kNodes; ++node) {
      for (uint64_t step = 1; step <= 3; ++step) {
        // The pair and its weight are pushed together, so row i of the weight column belongs to
        // edge i. Node 0 gets weights 29, 8 and 37, all walked; node 1 gets 42, 21 and 0, and its
        // first edge is rejected. Targets wrap round: 250 leads to 1.
        pairs.emplace_back(node, (node + step * 7) % kNodes);
        weights.push_back(static_cast<int64_t>((node * 13 + step * 29) % 50));
      }
    }
    std::vector<std::optional<std::string>> kinds;
    for (uint64_t node = 0; node < kNodes; ++node) kinds.push_back(node % 11 == 5 ? "x" : "y");
    graph_ = build_graph(dense_nodes(kNodes, {column("kind", str_array(kinds))}),
                         dense_edges(pairs, {column("w", i64_array(weights))}));
    for (uint64_t node = 0; node < kNodes; ++node) starts_.emplace_back(node);
  }

  TraversalConfigBuilder builder(Strategy strategy, bool parallel) const {
    // Starting at 0, the edges to 7, 14 and 21 weigh 29, 20 and 11. The total is then exactly 60
    // and the path stops, since the bound is inclusive. None of those nodes is of kind "x", which
    // would have stopped it earlier.
    TraversalConfigBuilder config(
        compile(binary(col("edge.w"), "Lt", lit_int(40)),
                {{"total", binary(col("state.total"), "Plus", col("edge.w"))}, {"hops", binary(col("state.hops"), "Plus", lit_int(1))}},
                binary(binary(col("state.total"), "GtEq", lit_int(60)), "Or", binary(col("dest.kind"), "Eq", lit_str("x"))),
                {{"total", Value::i64(0)}, {"hops", Value::i64(0)}}));
    config.start_nodes = starts_;
    // Five edges advance by at most 5 * 21 = 105 nodes, less than the 256 of the ring, so no path
    // comes back to a node it has visited. A much larger depth would bring the visit cap into
    // play.
    config.max_depth = 5;
    config.strategy = strategy;
    config.parallel = parallel;
    return config;
  }

  std::unique_ptr<graph::Graph> graph_;
  std::vector<graph::OwnedGraphId> starts_;
};

TEST_F(ExprSearchParallel, ParallelSearchesFindTheSerialPaths) {
  // Sets the number of threads for the whole test, so the parallel searches do not depend on the
  // machine. It must stay alive until the last search has returned.
  const pool::ScopedPool pool(4);
  ASSERT_OK_AND_ASSIGN(const auto serial_dfs, search(*graph_, builder(Strategy::Dfs, false)));
  ASSERT_OK_AND_ASSIGN(const auto parallel_dfs, search(*graph_, builder(Strategy::Dfs, true)));
  ASSERT_OK_AND_ASSIGN(const auto serial_bfs, search(*graph_, builder(Strategy::Bfs, false)));
  ASSERT_OK_AND_ASSIGN(const auto parallel_bfs, search(*graph_, builder(Strategy::Bfs, true)));
  // Guards the comparisons below against passing on an empty or tiny result.
  ASSERT_GT(serial_dfs.paths.size(), 100u);

  // Breadth-first: the same paths in the same order.
  EXPECT_EQ(path_texts(parallel_bfs), path_texts(serial_bfs));
  // Depth-first workers interleave their paths: the same set.
  std::vector<std::string> expected = path_texts(serial_dfs);
  // Sorted lists are compared rather than sets, so a path that a worker found twice, or one that
  // was lost, still shows as a difference.
  std::vector<std::string> found = path_texts(parallel_dfs);
  std::sort(expected.begin(), expected.end());
  std::sort(found.begin(), found.end());
  EXPECT_EQ(found, expected);
  std::vector<std::string> breadth_first = path_texts(serial_bfs);
  std::sort(breadth_first.begin(), breadth_first.end());
  EXPECT_EQ(breadth_first, expected);

  // Both parallel searches did run on the pool.
  EXPECT_GT(parallel_bfs.stats.parallel_edges, 0u);
  // Without these two checks a parallel search that fell back to the serial one would pass
  // everything above. parallel_edges is also why the stats are compared field by field here and
  // not as a whole.
  EXPECT_GT(parallel_dfs.stats.parallel_edges, 0u);
  EXPECT_EQ(parallel_dfs.stats.stopped_paths, serial_dfs.stats.stopped_paths);
  EXPECT_EQ(parallel_dfs.stats.evaluated_edges, serial_dfs.stats.evaluated_edges);
}

// Paths with owned IDs are the borrowed paths, copied.
TEST_F(ExprSearchParallel, OwnedPathsAreTheBorrowedPaths) {
  const pool::ScopedPool pool(4);
  for (const Strategy strategy : {Strategy::Dfs, Strategy::Bfs}) {
    for (const bool parallel : {false, true}) {
      TraversalConfigBuilder with_states = builder(strategy, parallel);
      with_states.intermediate_states = true;
      TraversalConfigBuilder again = builder(strategy, parallel);
      again.intermediate_states = true;
      ASSERT_OK_AND_ASSIGN(const auto borrowed, search(*graph_, std::move(with_states)));
      ASSERT_OK_AND_ASSIGN(const auto owned, search_owned(*graph_, std::move(again)));
      // The texts are not sorted, so two runs of the same parallel search must return their paths
      // in the same order, depth-first included.
      EXPECT_EQ(path_texts(owned), path_texts(borrowed));
      ASSERT_EQ(owned.paths.size(), borrowed.paths.size());
      // path_text leaves the intermediate states out, so they are compared here path by path; the
      // sizes are asserted first because one index serves both lists.
      for (size_t index = 0; index < owned.paths.size(); ++index) {
        ASSERT_TRUE(owned.paths[index].intermediate_states.has_value());
        std::vector<std::string> owned_states, borrowed_states;
        for (const NamedState& state : *owned.paths[index].intermediate_states) owned_states.push_back(state_text(state));
        for (const NamedState& state : *borrowed.paths[index].intermediate_states) {
          borrowed_states.push_back(state_text(state));
        }
        EXPECT_EQ(owned_states, borrowed_states);
      }
      EXPECT_EQ(owned.stats, borrowed.stats);
    }
  }
}

// The fast walks (adjacency read in place, the kernel's own step, cells
// touched ahead) against the plain walk of the same adapter: the same paths
// in the same order, states and counters, serially and in parallel.
TEST_F(ExprSearchParallel, FastWalksMatchThePlainWalk) {
  const pool::ScopedPool pool(4);
  // Binding is done once by hand, since engine::search takes an adapter and not a configuration.
  // The kernel does not depend on the strategy or the parallel flag, so one bound kernel serves
  // all combinations below.
  ASSERT_OK_AND_ASSIGN(const dsl::BoundKernel kernel,
                       dsl::BoundKernel::bind(*graph_, builder(Strategy::Dfs, false).kernel));
  const GraphSearchAdapter<dsl::BoundKernel, NameStateSlots, NamedState> fast(*graph_, kernel,
                                                                              NameStateSlots{kernel.state_names});
  // Holds a reference to `fast`, which must outlive it, and forwards only the basic operations.
  const testing::PlainAdapter plain(fast);
  // The engine picks its walk by what the adapter offers. If either assertion failed, both
  // searches could take the same walk and their agreement would show nothing.
  static_assert(engine::HasOutEdges<decltype(fast)> && engine::HasTouch<decltype(fast)>);
  static_assert(!engine::HasOutEdges<decltype(plain)> && !engine::HasTouch<decltype(plain)>);
  for (const Strategy strategy : {Strategy::Dfs, Strategy::Bfs}) {
    for (const uint64_t cap : {1, 2}) {
      // No limit, and one of 137 paths that can end the search part way: the two walks must then
      // stop at the same path with the same counters.
      for (const std::optional<uint64_t> max_paths : {std::optional<uint64_t>(), std::optional<uint64_t>(137)}) {
        for (const bool parallel : {false, true}) {
          RunOptions options = builder(strategy, parallel).take_run_options();
          options.max_visits_per_node = cap;
          options.max_paths = max_paths;
          // Copied before the first search moves the options away, so both walks get identical
          // settings.
          RunOptions again = options;
          ASSERT_OK_AND_ASSIGN(const SearchResult<NamedState> walked, engine::search(fast, std::move(options)));
          ASSERT_OK_AND_ASSIGN(const SearchResult<NamedState> reference, engine::search(plain, std::move(again)));
          EXPECT_EQ(path_texts(walked), path_texts(reference));
          EXPECT_EQ(walked.stats, reference.stats);
          EXPECT_GT(walked.paths.size(), 50u);
        }
      }
    }
  }
}

}  // namespace
}  // namespace korvane::traversal::algo
