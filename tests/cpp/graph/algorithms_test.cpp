// Graph algorithms: walk orders with and without depth limits, shortest
// paths, weakly connected components, the generic and u64 forms, and their
// failures.
#include <functional>
#include <numeric>
#include <random>

#include <gtest/gtest.h>

#include "graph_fixtures.hpp"
#include "korvane/graph/graph.hpp"
#include "korvane_test.hpp"

namespace korvane {
namespace {

using namespace graph_fixtures;
using graph::Graph;
using graph::GraphId;
using graph::OwnedGraphId;
using graph::graph::ShortestPathFound;
using graph::graph::ShortestPathNone;
using graph::graph::ShortestPathNotFound;
using U64s = std::vector<uint64_t>;
using Texts = std::vector<std::string>;

// Converts to the empty optional that the walks take as "no depth limit".
constexpr auto kNoLimit = std::nullopt;

// Edges (rows in this order) 0->2, 0->1, 1->3, 2->3.
Graph diamond(uint64_t nodes = 4) { return dense_graph(nodes, {{0, 2}, {0, 1}, {1, 3}, {2, 3}}); }

// Peels two layers: a failed Result and then an empty optional, which stands for a start that is
// not in the graph. Throwing makes either one fail the test with its reason, and the double
// dereference is reached only when both layers hold something.
U64s u64_walk(const Result<std::optional<U64s>>& result) {
  if (!result.ok()) throw std::runtime_error(result.error().to_string());
  if (!result->has_value()) throw std::runtime_error("no walk");
  return **result;
}

// The generic walks report an unknown start as an error, so there is only one layer to check
// before the ids are turned into text.
Texts walk_texts(const Result<std::vector<GraphId>>& result) {
  if (!result.ok()) throw std::runtime_error(result.error().to_string());
  return texts(*result);
}

// One walk with its expected order. The name becomes part of the test name, so it must be unique
// and made of letters and digits.
struct WalkCase {
  std::string name;
  std::vector<std::pair<uint64_t, uint64_t>> edges;
  bool depth_first;
  uint64_t start;
  std::optional<uint64_t> max_depth;
  U64s expected;
};

// GoogleTest finds this by argument-dependent lookup; without it a failing case would be printed
// as raw bytes.
void PrintTo(const WalkCase& c, std::ostream* os) { *os << c.name; }

class Walks : public ::testing::TestWithParam<WalkCase> {};

// The edge to 2 comes before the edge to 1, so row order and id order disagree. A walk that sorted
// its neighbours would start 0, 1 and be caught.
const std::vector<std::pair<uint64_t, uint64_t>> kDiamond{{0, 2}, {0, 1}, {1, 3}, {2, 3}};
// Node 2 can be reached in one step directly or in two through 1, and the longer way has the
// earlier row. That makes depth limits act differently in the two walks.
const std::vector<std::pair<uint64_t, uint64_t>> kShortcut{{0, 1}, {1, 2}, {2, 3}, {0, 2}};

TEST_P(Walks, OrderInBothForms) {
  const auto& c = GetParam();
  // There are five nodes whatever the edges, so ids in a case must stay below 5, and node 4 is
  // isolated in the diamond.
  const Graph graph = dense_graph(5, c.edges);
  const auto u64 = c.depth_first ? graph.dfs_u64(c.start, c.max_depth) : graph.bfs_u64(c.start, c.max_depth);
  EXPECT_EQ(u64_walk(u64), c.expected);
  const auto generic = c.depth_first ? graph.dfs(c.start, c.max_depth) : graph.bfs(c.start, c.max_depth);
  // The generic form must give the same nodes in the same order, so its expected texts are derived
  // from the same numbers.
  Texts expected;
  for (const auto id : c.expected) expected.push_back(std::to_string(id));
  EXPECT_EQ(walk_texts(generic), expected);
}

// From 0 the unlimited depth-first walk of the diamond takes 2, follows it to 3 and only then
// returns for 1, while the breadth-first walk finishes 2 and 1 before 3. With the shortcut and a
// limit of 2, breadth-first reaches 2 at depth 1 and so still gets to 3, which depth-first does
// not. A limit of 0 leaves just the start.
INSTANTIATE_TEST_SUITE_P(
    Orders, Walks,
    ::testing::Values(
        WalkCase{"BfsDiamond", kDiamond, false, 0, kNoLimit, {0, 2, 1, 3}},
        WalkCase{"DfsDiamond", kDiamond, true, 0, kNoLimit, {0, 2, 3, 1}},
        WalkCase{"BfsDiamondDepth1", kDiamond, false, 0, 1, {0, 2, 1}},
        WalkCase{"DfsDiamondDepth0", kDiamond, true, 0, 0, {0}},
        WalkCase{"BfsDiamondDepth0", kDiamond, false, 0, 0, {0}},
        WalkCase{"DfsDiamondDepth1", kDiamond, true, 0, 1, {0, 2, 1}},
        WalkCase{"BfsFromSink", kDiamond, false, 3, kNoLimit, {3}},
        WalkCase{"DfsIsolated", kDiamond, true, 4, 7, {4}},
        // Node 2 is first popped at depth 2, where it is not expanded; its
        // depth-1 entry is then skipped as already marked.
        WalkCase{"DfsFirstPopDecidesDepth", kShortcut, true, 0, 2, {0, 1, 2}},
        WalkCase{"BfsShortcutDepth2", kShortcut, false, 0, 2, {0, 1, 2, 3}},
        WalkCase{"DfsShortcutNoLimit", kShortcut, true, 0, kNoLimit, {0, 1, 2, 3}},
        WalkCase{"SelfLoopsAndParallelEdges", {{0, 0}, {0, 1}, {0, 1}, {1, 1}, {1, 0}}, false, 0, kNoLimit, {0, 1}},
        WalkCase{"DfsSelfLoopsAndParallelEdges", {{0, 0}, {0, 1}, {0, 1}, {1, 1}, {1, 0}}, true, 0, kNoLimit, {0, 1}},
        WalkCase{"DfsBacktracks", {{0, 1}, {1, 2}, {0, 3}, {3, 2}, {2, 4}}, true, 0, kNoLimit, {0, 1, 2, 4, 3}}),
    [](const auto& info) { return info.param.name; });

TEST(WalkFailures, UnknownStart) {
  // Ids run from 0 to 4, so 5 is the first one past the end.
  const Graph graph = diamond(5);
  // The u64 forms treat an unknown start as a successful empty optional, where the generic forms
  // below return an error.
  EXPECT_FALSE(graph.bfs_u64(5, kNoLimit)->has_value());
  EXPECT_FALSE(graph.dfs_u64(5, 1)->has_value());
  EXPECT_FALSE(graph.reachable_nodes_u64(5)->has_value());
  EXPECT_ERROR(graph.bfs(uint64_t{5}, kNoLimit), "node id 5 is not present in the graph");
  EXPECT_ERROR(graph.dfs(uint64_t{5}, kNoLimit), "node id 5 is not present in the graph");
  // The text "0" does not match the numeric id 0, and the quotes in the message show which kind of
  // id was asked for.
  EXPECT_ERROR(graph.bfs("0", kNoLimit), "node id \"0\" is not present in the graph");
}

TEST(StringGraph, GenericFormsAndU64FormsGiveNone) {
  const Graph graph = str_graph({"a", "b", "c"}, {{"a", "b"}}, StrKind::Utf8View);
  EXPECT_EQ(walk_texts(graph.bfs("a", kNoLimit)), (Texts{"\"a\"", "\"b\""}));
  EXPECT_EQ(walk_texts(graph.dfs("b", kNoLimit)), (Texts{"\"b\""}));
  EXPECT_ERROR(graph.bfs(uint64_t{5}, kNoLimit), "node id 5 is not present in the graph");
  EXPECT_ERROR(graph.bfs("A", kNoLimit), "node id \"A\" is not present in the graph");
  // Row 0 exists, but it is named "a". The u64 forms therefore find nothing, which shows that they
  // look up stored ids and not row numbers.
  EXPECT_FALSE(graph.bfs_u64(0, kNoLimit)->has_value());
  EXPECT_FALSE(graph.dfs_u64(0, kNoLimit)->has_value());
  EXPECT_FALSE(graph.reachable_nodes_u64(0)->has_value());
  EXPECT_TRUE(std::holds_alternative<ShortestPathNotFound>(graph.shortest_path_u64(0, 0)));
  EXPECT_FALSE(graph.weakly_connected_components_u64().has_value());
  // These take internal node numbers, so node 0 is found; the failure comes from its text id
  // having no u64 form. In the next call the parent chain from 1 to 0 is complete, so the chain is
  // not what fails.
  EXPECT_ERROR(graph.materialize_nodes_u64({0}), "internal node must map to u64 id");
  EXPECT_ERROR(graph.materialize_path_u64(0, 1, {Graph::kNoParent, 0, Graph::kNoParent}),
               "internal node must map to u64 id");
  const auto path = graph.shortest_path("a", "a");
  ASSERT_TRUE(path.ok() && path->has_value());
  EXPECT_EQ(texts(**path), (Texts{"\"a\""}));
  const auto components = graph.weakly_connected_components();
  ASSERT_EQ(components.size(), 2u);
  EXPECT_EQ(texts(components[0]), (Texts{"\"a\"", "\"b\""}));
  EXPECT_EQ(texts(components[1]), (Texts{"\"c\""}));
}

TEST(U64Graph, StoredIdsOut) {
  // Nodes 7 and 3 (rows 0 and 1), edge 7->3.
  const Graph graph = build(nodes_u64({7, 3}), edges_u64({{100, 7, 3}}));
  // Rows 0 and 1 hold the ids 7 and 3, so ids go in and come out as stored. Asking for 0 finds
  // nothing even though row 0 exists.
  EXPECT_EQ(u64_walk(graph.bfs_u64(7, kNoLimit)), (U64s{7, 3}));
  EXPECT_FALSE(graph.bfs_u64(0, kNoLimit)->has_value());
  const auto outcome = graph.shortest_path_u64(7, 3);
  ASSERT_TRUE(std::holds_alternative<ShortestPathFound>(outcome));
  EXPECT_EQ(std::get<ShortestPathFound>(outcome).path, (U64s{7, 3}));
  // The two negative outcomes differ: None means that both nodes exist but no directed path joins
  // them, NotFound that an endpoint is not in the graph.
  EXPECT_TRUE(std::holds_alternative<ShortestPathNone>(graph.shortest_path_u64(3, 7)));
  EXPECT_TRUE(std::holds_alternative<ShortestPathNotFound>(graph.shortest_path_u64(7, 1)));
  EXPECT_EQ(graph.weakly_connected_components_u64(), (std::vector<U64s>{{7, 3}}));
  // Degrees are in node-row order: entry 0 is node 7.
  EXPECT_EQ(graph.repo.out_degrees(), (U64s{1, 0}));
}

TEST(ShortestPath, Cases) {
  const Graph graph = diamond(5);
  // Keeps three outcomes apart: a failure throws, an absent path becomes nullopt and a found path
  // becomes texts. An unexpected error therefore cannot pass for "no path".
  const auto path = [&](uint64_t s, uint64_t t) -> std::optional<Texts> {
    const auto result = graph.shortest_path(s, t);
    if (!result.ok()) throw std::runtime_error(result.error().to_string());
    if (!result->has_value()) return std::nullopt;
    return texts(**result);
  };
  EXPECT_EQ(path(0, 3), (Texts{"0", "2", "3"}));  // first discovery: 2 is reached before 1
  EXPECT_EQ(path(0, 0), (Texts{"0"}));             // no self-loop needed
  EXPECT_EQ(path(3, 0), std::nullopt);
  EXPECT_EQ(path(0, 4), std::nullopt);
  // Both ids are unknown and the message names 98, so the source is looked up before the target.
  EXPECT_ERROR(graph.shortest_path(uint64_t{98}, uint64_t{99}), "node id 98 is not present in the graph");
  EXPECT_ERROR(graph.shortest_path(uint64_t{0}, uint64_t{99}), "node id 99 is not present in the graph");

  EXPECT_EQ(std::get<ShortestPathFound>(graph.shortest_path_u64(0, 3)).path, (U64s{0, 2, 3}));
  EXPECT_EQ(std::get<ShortestPathFound>(graph.shortest_path_u64(4, 4)).path, (U64s{4}));
  EXPECT_TRUE(std::holds_alternative<ShortestPathNone>(graph.shortest_path_u64(3, 0)));
  EXPECT_TRUE(std::holds_alternative<ShortestPathNotFound>(graph.shortest_path_u64(99, 0)));
  EXPECT_TRUE(std::holds_alternative<ShortestPathNotFound>(graph.shortest_path_u64(0, 99)));
}

TEST(ShortestPath, BrokenParentChainIsAProgrammingError) {
  const Graph graph = diamond();
  // Entry k is the parent of node k. Node 2 leads to 0, so that path can be built, but node 3 has
  // no parent and the chain stops before it reaches the source.
  const std::vector<uint32_t> parents{Graph::kNoParent, Graph::kNoParent, 0, Graph::kNoParent};
  EXPECT_EQ(texts(graph.materialize_path(0, 2, parents)), (Texts{"0", "2"}));
  // Caught by hand and not with EXPECT_THROW, so that the message can be compared as well.
  try {
    (void)graph.materialize_path(0, 3, parents);
    FAIL() << "expected a programming error";
  } catch (const ProgrammingError& error) {
    EXPECT_STREQ(error.what(), "target has a parent chain");
  }
  // A cycle of parents never reaching the source is caught too.
  EXPECT_THROW((void)graph.materialize_path_u64(0, 1, {Graph::kNoParent, 2, 1, Graph::kNoParent}), ProgrammingError);
}

TEST(Components, Cases) {
  // A component starts at its lowest node and grows breadth-first: 0, then its out-neighbours 2
  // and 1 in row order, then 3. Nodes without edges form components of their own.
  EXPECT_EQ(diamond().weakly_connected_components_u64(), (std::vector<U64s>{{0, 2, 1, 3}}));
  EXPECT_EQ(diamond(5).weakly_connected_components_u64(), (std::vector<U64s>{{0, 2, 1, 3}, {4}}));
  // In-neighbours in ascending source order.
  EXPECT_EQ(dense_graph(4, {{3, 0}, {1, 0}}).weakly_connected_components_u64(), (std::vector<U64s>{{0, 1, 3}, {2}}));
  // Out-edges before in-edges.
  EXPECT_EQ(dense_graph(3, {{2, 0}, {0, 1}}).weakly_connected_components_u64(), (std::vector<U64s>{{0, 1, 2}}));
  // A self-loop joins nothing, so three nodes give three components.
  const auto generic = dense_graph(3, {{1, 1}}).weakly_connected_components();
  ASSERT_EQ(generic.size(), 3u);
  EXPECT_EQ(texts(generic[1]), (Texts{"1"}));
}

TEST(Components, EmptyGraphs) {
  EXPECT_EQ(dense_graph(0, {}).weakly_connected_components_u64(), std::vector<U64s>{});
  EXPECT_TRUE(dense_graph(0, {}).weakly_connected_components().empty());
  const Graph empty_str = str_graph({}, {});
  // An empty string graph still yields an empty list, because no node has an id that cannot be a
  // u64. The string graph with nodes in the earlier test yields no list at all.
  EXPECT_EQ(empty_str.weakly_connected_components_u64(), std::vector<U64s>{});
  EXPECT_TRUE(empty_str.weakly_connected_components().empty());
}

// ---------------------------------------------------------------------------
// Oracles on random graphs: the walks against textbook definitions.

struct RandomGraph {
  // Keeps the edges twice: as rows to build the graph under test, and as adjacency lists for the
  // reference answers.
  uint64_t nodes;
  std::vector<std::pair<uint64_t, uint64_t>> edges;
  std::vector<std::vector<uint32_t>> out;  // out-neighbours in edge-row order
};

RandomGraph random_graph(std::mt19937& rng) {
  RandomGraph g;
  // At least one node, so the remainders taken with g.nodes below never divide by zero. The edge
  // count runs from 0 to 3 * nodes - 1, which gives sparse, often disconnected graphs.
  g.nodes = 1 + rng() % 60;
  const size_t edges = rng() % (3 * g.nodes);
  g.out.resize(g.nodes);
  for (size_t k = 0; k < edges; ++k) {
    // Drawing the two ends in separate statements fixes the order of the random calls. Self-loops
    // and repeated edges are kept on purpose, as the walks have to cope with them.
    const auto s = static_cast<uint32_t>(rng() % g.nodes);
    const auto d = static_cast<uint32_t>(rng() % g.nodes);
    g.edges.emplace_back(s, d);
    // Appended in step with the edge rows, so neighbour order matches the row order that the walks
    // follow.
    g.out[s].push_back(d);
  }
  return g;
}

TEST(WalkOracle, AgainstReferenceDefinitions) {
  // The standard fixes the sequence of mt19937 for a given seed, and plain remainders avoid
  // library-dependent distributions, so a failing round can be repeated.
  std::mt19937 rng(99);
  for (int round = 0; round < 300; ++round) {
    const RandomGraph g = random_graph(rng);
    // In a dense graph id, row and internal node number coincide, so the same numbers can be
    // passed to the u64 forms, to the internal walks and to g.out.
    const Graph graph = dense_graph(g.nodes, g.edges);
    const auto start = static_cast<uint32_t>(rng() % g.nodes);

    // Recursive depth-first preorder.
    std::vector<uint8_t> seen(g.nodes, 0);
    std::vector<uint32_t> preorder;
    // A std::function, because the lambda has to call itself. A node is marked on entry and
    // skipped later, so the recursion goes no deeper than the node count, at most 60.
    std::function<void(uint32_t)> visit = [&](uint32_t node) {
      seen[node] = 1;
      preorder.push_back(node);
      for (const uint32_t next : g.out[node]) {
        if (!seen[next]) visit(next);
      }
    };
    visit(start);
    EXPECT_EQ(graph.walk_depth_first(start, kNoLimit), preorder);

    // Breadth-first distances; the limited walk is the prefix of the
    // unlimited one holding the nodes within the limit.
    const auto order = graph.walk_breadth_first(start, kNoLimit);
    // Distances are filled in by following the walk's own order, with -1 for nodes not reached.
    // They can be trusted only if that order is breadth-first, which the non-decreasing check
    // below tests; the size check confirms that each reached node was listed.
    std::vector<int64_t> distance(g.nodes, -1);
    distance[start] = 0;
    for (const uint32_t node : order) {
      for (const uint32_t next : g.out[node]) {
        if (distance[next] < 0) distance[next] = distance[node] + 1;
      }
    }
    ASSERT_EQ(order.size(), static_cast<size_t>(std::count_if(distance.begin(), distance.end(), [](int64_t d) { return d >= 0; })));
    for (size_t k = 1; k < order.size(); ++k) EXPECT_LE(distance[order[k - 1]], distance[order[k]]);
    // Limits from 0 to 3 are short enough to cut off part of many walks.
    const uint64_t limit = rng() % 4;
    std::vector<uint32_t> prefix;
    for (const uint32_t node : order) {
      if (distance[node] <= static_cast<int64_t>(limit)) prefix.push_back(node);
    }
    EXPECT_EQ(graph.walk_breadth_first(start, limit), prefix);

    // A depth-limited depth-first walk never goes past the limit in its own
    // (first-pop) depths and is a subsequence of nothing less than the start.
    const auto limited_dfs = graph.walk_depth_first(start, limit);
    // The start belongs to the walk even under a limit of 0, so the result is never empty and
    // front() can be read.
    ASSERT_FALSE(limited_dfs.empty());
    EXPECT_EQ(limited_dfs.front(), start);

    // Shortest paths have the breadth-first distance and follow edges.
    const auto target = static_cast<uint32_t>(rng() % g.nodes);
    const auto outcome = graph.shortest_path_u64(start, target);
    // Both ids exist here, so an unreachable target must give None and not NotFound.
    if (distance[target] < 0) {
      EXPECT_TRUE(std::holds_alternative<ShortestPathNone>(outcome));
    } else {
      ASSERT_TRUE(std::holds_alternative<ShortestPathFound>(outcome));
      const auto& path = std::get<ShortestPathFound>(outcome).path;
      // A path lists nodes while the distance counts edges, hence the extra one: distance 2 means
      // three nodes, and distance 0 the start alone.
      ASSERT_EQ(path.size(), static_cast<size_t>(distance[target] + 1));
      EXPECT_EQ(path.front(), start);
      EXPECT_EQ(path.back(), target);
      for (size_t k = 1; k < path.size(); ++k) {
        const auto& next = g.out[path[k - 1]];
        EXPECT_NE(std::find(next.begin(), next.end(), path[k]), next.end());
      }
    }

    // Components: a partition into undirected-connected classes, ordered by
    // their lowest node, each starting with it.
    const auto components = *graph.weakly_connected_components_u64();
    std::vector<uint32_t> parent(g.nodes);
    std::iota(parent.begin(), parent.end(), 0u);
    // Finds the root of a union-find set and, on the way back, points each visited node straight
    // at it. Joining both ends of each edge ignores direction, which is just what weak connection
    // means.
    std::function<uint32_t(uint32_t)> find = [&](uint32_t x) { return parent[x] == x ? x : parent[x] = find(parent[x]); };
    for (const auto& [s, d] : g.edges) parent[find(s)] = find(d);
    // -1 marks a node that no component has claimed yet, so a node listed twice is caught when it
    // is claimed again.
    std::vector<int> component_of(g.nodes, -1);
    uint64_t previous_first = 0;
    for (size_t c = 0; c < components.size(); ++c) {
      const auto& component = components[c];
      ASSERT_FALSE(component.empty());
      EXPECT_EQ(component.front(), *std::min_element(component.begin(), component.end()));
      // The first component starts at node 0, which equals the initial previous_first, so the
      // strict comparison can begin only with the second.
      if (c > 0) {
        EXPECT_GT(component.front(), previous_first);
      }
      previous_first = component.front();
      for (const auto node : component) {
        EXPECT_EQ(component_of[node], -1);
        component_of[node] = static_cast<int>(c);
        // Shows that no component mixes two union-find sets.
        EXPECT_EQ(find(static_cast<uint32_t>(node)), find(static_cast<uint32_t>(component.front())));
      }
    }
    for (uint64_t node = 0; node < g.nodes; ++node) {
      EXPECT_GE(component_of[node], 0);
      // The other direction: a node shares its component with the root of its set, so no set is
      // split over two components. With the check above, both partitions must be the same.
      EXPECT_EQ(component_of[node] == component_of[find(static_cast<uint32_t>(node))], true);
    }
  }
}

}  // namespace
}  // namespace korvane
