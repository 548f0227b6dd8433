/*
 * Checks that a search over a graph built from Arrow tables gives results in the caller's terms:
 * external node and edge IDs, the kernel's states, and errors passed through unchanged. Tables
 * become a graph, a kernel judges each edge, and the tests either run the whole search or call the
 * adapter between graph and engine directly. The last test compares statistics and paths with
 * reference searches over the same topology, serially and in parallel.
 */
#include "korvane/traversal/graph_search.hpp"

#include <algorithm>
#include <atomic>
#include <string>
#include <vector>

#include "arrow_tables.hpp"
#include "engine_fixture.hpp"
#include "korvane/pool.hpp"
#include "korvane_test.hpp"
#include "reference_search.hpp"

namespace korvane::traversal::algo {
namespace {

using graph::repo::OwnedGraphId;
using kernel::EdgeCtx;
using kernel::Transition;
using namespace korvane::test_tables;

// Follows edges while the summed `weight` stays within `budget`; stops at `target`.
struct BudgetKernel {
  using State = uint64_t;
  std::string weight_col = "weight";
  OwnedGraphId target;
  // The limit is inclusive, since only a cost above it is rejected. A default of 0 therefore still
  // lets zero-weight edges through.
  uint64_t budget = 0;

  // The budget is tested before the target, so a target that costs too much is rejected rather
  // than emitted. A missing weight rejects that one edge, while a failed column read returns an
  // error. With budget 10 and weights 2 and 3, the state goes from 0 to 2 (next) to 5 (stop at the
  // target).
  Result<Transition<uint64_t>> transition(const EdgeCtx<uint64_t>& ctx) const {
    KV_ASSIGN_OR_RETURN(std::optional<uint64_t> weight, ctx.edge_u64(weight_col));
    if (!weight.has_value()) return Transition<uint64_t>::reject();
    // Unsigned addition wraps, so a sum smaller than the old state means overflow. Saturating
    // keeps the cost from looking cheap: it then exceeds every budget except UINT64_MAX itself.
    const uint64_t cost = ctx.state + *weight < ctx.state ? UINT64_MAX : ctx.state + *weight;
    if (cost > budget) return Transition<uint64_t>::reject();
    // The context carries the graph's internal node index, while the target is an external ID, so
    // the index has to be translated before the comparison. A node for which no ID comes back
    // counts as not the target.
    std::optional<GraphId> to = ctx.graph.repo.external_node(ctx.to);
    if (to.has_value() && *to == target.borrow()) return Transition<uint64_t>::stop(cost);
    return Transition<uint64_t>::next(cost);
  }
};

// A kernel with an `initial_state()` operation and a call counter.
struct CountingKernel {
  using State = uint64_t;
  // Held by pointer, so the const `transition` can count and copies of the kernel share one
  // counter. The counter must outlive the kernel.
  mutable std::atomic<uint64_t>* calls;
  // A nonzero value shows that the adapter asks the kernel for its start state. `BudgetKernel` has
  // no such operation, and its searches start from 0.
  uint64_t initial_state() const { return 7; }
  Result<Transition<uint64_t>> transition(const EdgeCtx<uint64_t>& ctx) const {
    ++*calls;
    return Transition<uint64_t>::stop(ctx.state + 1);
  }
};

graph::Graph build(std::shared_ptr<arrow::RecordBatch> nodes, std::shared_ptr<arrow::RecordBatch> edges) {
  auto built = graph::Graph::from_tables(std::move(nodes), std::move(edges));
  EXPECT_TRUE(built.ok()) << built.error().to_string();
  return std::move(built).value();
}

// Serial by default, so tests can rely on the order of the paths; a test that wants the pool sets
// `parallel` itself.
RunOptions run_options(std::vector<OwnedGraphId> starts, Strategy strategy = Strategy::Dfs) {
  RunOptions run;
  run.start_nodes = std::move(starts);
  run.strategy = strategy;
  run.parallel = false;
  return run;
}

std::vector<std::string> str_ids(const std::vector<GraphId>& ids) {
  std::vector<std::string> out;
  for (const GraphId& id : ids) out.emplace_back(id.as_str());
  return out;
}

TEST(GraphSearchAdapter, MaterializesStringIdsRootFirstWithIntermediateStates) {
  const graph::Graph graph = build(nodes_str({"a", "b", "c"}),
                                   edges_str({{"e1", "a", "b"}, {"e2", "b", "c"}}, StrKind::Utf8,
                                             {column("weight", u64_array({2, 3}))}));
  // The path costs 5, so a budget of 10 leaves room and it is the target that ends the search.
  const BudgetKernel kernel{"weight", OwnedGraphId("c"), 10};
  RunOptions run = run_options({OwnedGraphId("a")});
  run.intermediate_states = true;
  auto result = search_paths_with(graph, kernel, std::move(run));
  ASSERT_OK(result);
  ASSERT_EQ(result->paths.size(), 1u);
  const GraphPath<uint64_t>& path = result->paths[0];
  EXPECT_EQ(str_ids(path.nodes), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(str_ids(path.edges), (std::vector<std::string>{"e1", "e2"}));
  EXPECT_EQ(path.state, 5u);
  // One state more than there are edges: the start state 0, then 2 after e1 and 2 + 3 = 5 after
  // e2.
  EXPECT_EQ(path.intermediate_states, (std::optional<std::vector<uint64_t>>{{0, 2, 5}}));
}

TEST(GraphSearchAdapter, IdsOfU64AndDenseGraphs) {
  // The IDs 100, 200 and 7 differ from the row positions 0, 1 and 0, so a result that leaked
  // internal indices would fail here.
  const graph::Graph u64_graph = build(nodes_u64({100, 200}), edges_u64({{7, 100, 200}}, {column("weight", u64_array({1}))}));
  auto u64_result = search_paths_with(u64_graph, BudgetKernel{"weight", OwnedGraphId(uint64_t{200}), 5},
                                      run_options({OwnedGraphId(uint64_t{100})}));
  ASSERT_OK(u64_result);
  ASSERT_EQ(u64_result->paths.size(), 1u);
  EXPECT_EQ(u64_result->paths[0].nodes, (std::vector<GraphId>{GraphId(uint64_t{100}), GraphId(uint64_t{200})}));
  EXPECT_EQ(u64_result->paths[0].edges, (std::vector<GraphId>{GraphId(uint64_t{7})}));
  // Intermediate states are absent, not empty, unless the run options ask for them.
  EXPECT_FALSE(u64_result->paths[0].intermediate_states.has_value());

  const graph::Graph dense = build(dense_nodes(2), dense_edges({{0, 1}}, {column("weight", u64_array({1}))}));
  auto dense_result = search_paths_with(dense, BudgetKernel{"weight", OwnedGraphId(uint64_t{1}), 5},
                                        run_options({OwnedGraphId(uint64_t{0})}));
  ASSERT_OK(dense_result);
  EXPECT_EQ(dense_result->paths[0].nodes, (std::vector<GraphId>{GraphId(uint64_t{0}), GraphId(uint64_t{1})}));
  // A number never matches a string ID.
  EXPECT_ERROR(search_paths_with(dense, BudgetKernel{"weight", OwnedGraphId("1"), 5},
                                 run_options({OwnedGraphId("0")})),
               "unknown start node \"0\"");
}

TEST(GraphSearchAdapter, KernelErrorsEndTheSearch) {
  // The bad weight sits on the second edge. The first costs 1, within the budget of 9, so the
  // search is already under way when reading -4 fails.
  const graph::Graph graph = build(dense_nodes(3), dense_edges({{0, 1}, {1, 2}}, {column("weight", i64_array({1, -4}))}));
  for (Strategy strategy : {Strategy::Dfs, Strategy::Bfs}) {
    EXPECT_ERROR(search_paths_with(graph, BudgetKernel{"weight", OwnedGraphId(uint64_t{2}), 9},
                                   run_options({OwnedGraphId(uint64_t{0})}, strategy)),
                 "cannot read negative value -4 as u64");
    EXPECT_ERROR(search_paths_with(graph, BudgetKernel{"cost", OwnedGraphId(uint64_t{2}), 9},
                                   run_options({OwnedGraphId(uint64_t{0})}, strategy)),
                 "column \"cost\" is missing");
  }
}

TEST(GraphSearchAdapter, ForEachRangeWalksCsrPositionsAndChecksBounds) {
  // Node 0's out-edges in edge-row order: e0 -> 1, e2 -> 2, e3 -> 0.
  const graph::Graph graph = build(dense_nodes(3), dense_edges({{0, 1}, {1, 2}, {0, 2}, {0, 0}}));
  std::atomic<uint64_t> calls{0};
  const CountingKernel kernel{&calls};
  const auto adapter = make_graph_search_adapter(graph, kernel, CopyState{});
  EXPECT_EQ(adapter.initial_state(), 7u);
  EXPECT_EQ(*adapter.out_degree(0), 3u);
  EXPECT_EQ(*adapter.out_degree(2), 0u);
  std::vector<std::pair<uint32_t, uint32_t>> seen;
  auto record = [&](uint32_t edge, uint32_t target) -> Result<engine::Flow> {
    seen.emplace_back(edge, target);
    return engine::Flow::Continue;
  };
  // The range is half-open and counts slots within the node's own out-edges, not edge IDs. Slots 1
  // and 2 of node 0 hold e2 and e3.
  ASSERT_OK(adapter.for_each_range(0, 1, 3, record));
  EXPECT_EQ(seen, (std::vector<std::pair<uint32_t, uint32_t>>{{2, 2}, {3, 0}}));
  seen.clear();
  ASSERT_OK(adapter.for_each_range(2, 0, 0, record));  // a node without out-edges
  EXPECT_TRUE(seen.empty());
  auto stop_first = [&](uint32_t edge, uint32_t target) -> Result<engine::Flow> {
    seen.emplace_back(edge, target);
    return engine::Flow::Stop;
  };
  // Stopping from the callback is a normal end: the call succeeds although two of the three slots
  // were not visited.
  ASSERT_OK(adapter.for_each_range(0, 0, 3, stop_first));
  EXPECT_EQ(seen.size(), 1u);
  // Node 0 has three out-edges, so 3 is the largest valid end. Bad bounds throw, unlike kernel
  // failures, which come back as an error result.
  EXPECT_THROW((void)adapter.for_each_range(0, 2, 4, record), ProgrammingError);
  EXPECT_THROW((void)adapter.out_degree(3), ProgrammingError);
  EXPECT_EQ(adapter.resolve_start(OwnedGraphId(uint64_t{2})), std::optional<uint32_t>(2));
  // The graph's IDs are 0 to 2. An unknown ID gives an empty optional here instead of throwing.
  EXPECT_EQ(adapter.resolve_start(OwnedGraphId(uint64_t{3})), std::nullopt);
  EXPECT_OK(adapter.prefetch({}));
}

TEST(GraphSearchAdapter, MaterializeOutsideTheArenaIsAProgrammingError) {
  const graph::Graph graph = build(dense_nodes(2), dense_edges({{0, 1}}));
  std::atomic<uint64_t> calls{0};
  const CountingKernel kernel{&calls};
  const auto adapter = make_graph_search_adapter(graph, kernel, CopyState{});
  engine::PathArena<uint64_t> arena;
  // The arena is empty, so even index 0 names no entry.
  EXPECT_THROW((void)adapter.materialize(arena, 0, false), ProgrammingError);
}

TEST(GraphSearchAdapter, StateMappingErrorEndsTheSearch) {
  const graph::Graph graph = build(dense_nodes(2), dense_edges({{0, 1}}));
  std::atomic<uint64_t> calls{0};
  const CountingKernel kernel{&calls};
  // The mapping only matters once a path is emitted. The counting kernel stops on the edge 0 -> 1
  // with state 8, which provides that path.
  auto failing = [](const uint64_t&) -> Result<std::string> { return Error("kernel state must serialize as an object"); };
  const auto adapter = make_graph_search_adapter(graph, kernel, failing);
  EXPECT_ERROR(engine::search(adapter, run_options({OwnedGraphId(uint64_t{0})})),
               "kernel state must serialize as an object");
}

// A weighted graph with u64 IDs (node i has ID 1000 + i) for the mode tests,
// and the same topology as a TestGraph for the reference searches.
struct WeightedGraph {
  std::vector<std::pair<uint32_t, uint32_t>> pairs;
  graph::Graph graph;
  testing::TestGraph topology;

  // Both graphs must agree on edge numbering, or paths could not be compared edge by edge. The
  // table rows are therefore written in edge ID order, whatever order the CSR lists them in.
  static WeightedGraph make(uint32_t nodes, uint32_t edges, uint64_t seed) {
    testing::TestGraph generated = testing::random_graph(nodes, edges, seed);
    std::vector<std::pair<uint32_t, uint32_t>> pairs;
    // Rebuild the edge rows from the CSR (edge id -> (src, dest)).
    pairs.resize(edges);
    for (uint32_t n = 0; n < nodes; ++n) {
      for (uint32_t slot = generated.offsets[n]; slot < generated.offsets[n + 1]; ++slot) {
        // Needs the generated edge IDs to be exactly 0 to `edges` - 1, because they index `pairs`
        // directly.
        pairs[generated.edges[slot]] = {n, generated.targets[slot]};
      }
    }
    std::vector<uint64_t> node_ids;
    for (uint32_t n = 0; n < nodes; ++n) node_ids.push_back(1000 + n);
    std::vector<std::array<uint64_t, 3>> rows;
    std::vector<std::optional<uint64_t>> weights;
    for (uint32_t e = 0; e < edges; ++e) {
      rows.push_back({e, 1000 + pairs[e].first, 1000 + pairs[e].second});
      weights.push_back(1);
    }
    // `generated` is moved only here, after its arrays have been read to build the rows.
    return WeightedGraph{pairs, build(nodes_u64(node_ids), edges_u64(rows, {column("weight", u64_array(weights))})),
                         std::move(generated)};
  }
};

// Every mode over the in-memory graph: all fifteen counters against the
// reference searches (weights of 1 make the budget kernel count edges).
TEST(GraphSearchAdapter, AllCountersInEveryMode) {
  pool::ScopedPool scoped(4);
  const WeightedGraph weighted = WeightedGraph::make(60, 240, 3);
  const uint32_t target = 17;
  const BudgetKernel kernel{"weight", OwnedGraphId(uint64_t{1000 + target}), 4};
  // Mirrors `BudgetKernel` at weight 1 and budget 4, in the same order: reject, then stop, then
  // next. An edge that reaches the target as the fourth step is emitted, and as a fifth it is
  // rejected.
  auto reference_kernel = [&](uint64_t state, uint32_t, uint32_t to, uint32_t) -> Result<Transition<uint64_t>> {
    if (state + 1 > 4) return Transition<uint64_t>::reject();
    if (to == target) return Transition<uint64_t>::stop(state + 1);
    return Transition<uint64_t>::next(state + 1);
  };
  const std::vector<uint32_t> starts = {0, 1, 2, 3, 4, 5};
  std::vector<OwnedGraphId> start_ids;
  for (uint32_t s : starts) start_ids.emplace_back(uint64_t{1000 + s});
  const testing::RefSearch dfs = testing::reference_dfs(weighted.topology, reference_kernel, starts, {});
  const testing::RefSearch bfs = testing::reference_bfs(weighted.topology, reference_kernel, starts, {});
  // Guards against an empty comparison, which would pass without testing anything.
  ASSERT_GT(dfs.paths.size(), 10u);

  struct Mode {
    const char* name;
    Strategy strategy;
    bool parallel;
  };
  for (const Mode& mode : {Mode{"serial dfs", Strategy::Dfs, false}, Mode{"serial bfs", Strategy::Bfs, false},
                           Mode{"parallel dfs", Strategy::Dfs, true}, Mode{"parallel bfs", Strategy::Bfs, true}}) {
    RunOptions run = run_options(start_ids, mode.strategy);
    run.parallel = mode.parallel;
    auto result = search_paths_with(weighted.graph, kernel, std::move(run));
    ASSERT_OK(result);
    const testing::RefSearch& expected = mode.strategy == Strategy::Dfs ? dfs : bfs;
    SearchStats want = expected.stats;
    // The reference is serial. A parallel depth-first run is expected to count each evaluated edge
    // as a parallel one too, while parallel breadth-first must match the reference counters as
    // they are.
    if (mode.parallel && mode.strategy == Strategy::Dfs) want.parallel_edges = want.evaluated_edges;
    EXPECT_EQ(result->stats, want) << mode.name;
    std::vector<testing::RefPath> got;
    for (const auto& path : result->paths) {
      testing::RefPath ref;
      // Undoes the offset of 1000 to get back the reference's node numbers. Edge IDs equal their
      // row numbers and need no shift.
      for (const GraphId& id : path.nodes) ref.nodes.push_back(id.as_u64() - 1000);
      for (const GraphId& id : path.edges) ref.edges.push_back(id.as_u64());
      ref.state = path.state;
      got.push_back(ref);
    }
    std::vector<testing::RefPath> want_paths = expected.paths;
    // Only parallel depth-first may emit paths in a different order, so both sides are sorted. The
    // other modes, parallel breadth-first included, must match the reference order exactly.
    if (mode.parallel && mode.strategy == Strategy::Dfs) {
      std::sort(got.begin(), got.end());
      std::sort(want_paths.begin(), want_paths.end());
    }
    EXPECT_EQ(got, want_paths) << mode.name;
  }
}

}  // namespace
}  // namespace korvane::traversal::algo
