/*
 * Covers the arena that stores search paths as entries linked to their parents, and the evaluation
 * of one edge against such a path. A root entry starts a path and push_entry extends it, giving
 * the child the parent's filter plus the bits of its own node. eval_arena_edge uses that filter
 * and the parent chain to enforce the visit cap before it calls the kernel, and it records the
 * outcome in the caller's statistics. It leaves the arena alone, so an accepted edge joins the
 * path only when the caller pushes it.
 */
#include "korvane/traversal/engine/path_arena.hpp"

#include <vector>

#include "engine_fixture.hpp"
#include "korvane_test.hpp"

namespace korvane::traversal::engine {
namespace {

using testing::make_adapter;
using testing::TestGraph;

std::vector<uint32_t> set_bits(const PathFilter& filter) {
  std::vector<uint32_t> bits;
  for (uint32_t bit = 0; bit < 256; ++bit) {
    if (filter.test(bit)) bits.push_back(bit);
  }
  return bits;
}

// A node's first bit is its id modulo 256, and the second comes from the multiplicative hash
// below. For node 5 that product modulo 2^32 is 387276917, and shifting it right by 24 gives 23.
// Both bits of node 0 are bit 0, so its filter has a single bit set.
TEST(PathFilter, RootMarksTheTwoBitsOfItsNode) {
  EXPECT_EQ(set_bits(PathFilter::of(5)), (std::vector<uint32_t>{5, 23}));
  EXPECT_EQ(set_bits(PathFilter::of(1)), (std::vector<uint32_t>{1, 158}));
  EXPECT_EQ(set_bits(PathFilter::of(0)), (std::vector<uint32_t>{0}));
  // Nodes 0 and 256 share bit 0; 256's second bit is (256 * 0x9E3779B1 mod 2^32) >> 24.
  EXPECT_TRUE(PathFilter::of(256).test(0));
  EXPECT_TRUE(PathFilter::of(0).may_contain(0));
  // Bit b lives in word b >> 6 at position b & 63.
  EXPECT_EQ(PathFilter::of(1).words()[2], uint64_t{1} << (158 & 63));
}

TEST(PathFilter, ChildFilterAddsItsNodeAndNeverLosesBits) {
  const PathFilter child = PathFilter::of(5).with(1);
  EXPECT_EQ(set_bits(child), (std::vector<uint32_t>{1, 5, 23, 158}));
  EXPECT_TRUE(child.may_contain(5));
  EXPECT_TRUE(child.may_contain(1));
  // Node 2 maps to bits 2 and 60, and neither is set. A negative answer is therefore certain,
  // while a positive one may be a coincidence.
  EXPECT_FALSE(child.may_contain(2));
}

TEST(PushEntry, AppendsTheChildWithDepthFilterAndParent) {
  PathArena<int> arena;
  arena.push_back(root_entry<int>(5, 10));
  // The values are the new state 11, edge 7, target node 1 and no stop. The call returns the index
  // of the new entry, which later serves as the parent of further entries.
  const uint64_t child = push_entry(arena, 0, EdgeEval<int>{11, 7, 1, false});
  ASSERT_EQ(child, 1u);
  const PathEntry<int>& entry = arena[1];
  EXPECT_EQ(entry.parent, std::optional<uint64_t>(0));
  EXPECT_EQ(entry.state, 11);
  EXPECT_EQ(entry.edge, std::optional<uint32_t>(7));
  EXPECT_EQ(entry.depth, 1u);
  EXPECT_EQ(entry.node, 1u);
  EXPECT_EQ(set_bits(entry.path_filter), (std::vector<uint32_t>{1, 5, 23, 158}));
  EXPECT_FALSE(arena[0].parent.has_value());
  EXPECT_FALSE(arena[0].edge.has_value());
}

// With one entry in the arena, 0 is the only valid parent index.
TEST(PushEntry, ParentOutsideTheArenaIsAProgrammingError) {
  PathArena<int> arena;
  arena.push_back(root_entry<int>(0, 0));
  EXPECT_THROW(push_entry(arena, 3, EdgeEval<int>{1, 0, 1, false}), ProgrammingError);
}

// Graph for the visit-cap cases: 0 -> 1 -> 2, 2 -> 0, 2 -> 2, 2 -> 256-colliding nodes.
class EvalArenaEdge : public ::testing::Test {
 protected:
  RunConfig config(uint64_t cap) {
    RunConfig run;
    run.max_visits_per_node = cap;
    return run;
  }

  // Arena of the chain 0 -> 1 -> 2 (entries 0, 1, 2).
  PathArena<uint64_t> chain() {
    PathArena<uint64_t> arena;
    // In this chain the entry index, node id and state are equal at each step, which makes the
    // expected values below easy to follow.
    arena.push_back(root_entry<uint64_t>(0, 0));
    push_entry(arena, 0, EdgeEval<uint64_t>{1, 0, 1, false});
    push_entry(arena, 1, EdgeEval<uint64_t>{2, 1, 2, false});
    return arena;
  }

  // The graph has no edges because the tests hand edge and target ids directly to eval_arena_edge.
  // Its 400 nodes cover the highest id used, 300.
  TestGraph graph{400, {}};
  int calls = 0;
};

// Node 0 already occurs once on the path, which reaches the cap of 1. The skip comes back as a
// successful result without a value, and the kernel must not have been called.
TEST_F(EvalArenaEdge, EdgeBackToTheStartIsSkippedWithTheDefaultCap) {
  auto adapter = make_adapter(graph, [&](uint64_t s, uint32_t, uint32_t, uint32_t) -> Result<Transition<uint64_t>> {
    ++calls;
    return Transition<uint64_t>::next(s + 1);
  });
  const PathArena<uint64_t> arena = chain();
  SearchStats stats;
  auto eval = eval_arena_edge(adapter, arena, 2, 9, 0, config(1), stats, NoPayload{});
  ASSERT_OK(eval);
  EXPECT_FALSE(eval->has_value());
  EXPECT_EQ(stats.skipped_revisits, 1u);
  EXPECT_EQ(stats.evaluated_edges, 0u);
  EXPECT_EQ(calls, 0);
}

// The target is the node of parent entry 2 itself. A walk that began at that entry's parent would
// miss this occurrence and let the loop through.
TEST_F(EvalArenaEdge, SelfLoopIsSkippedBecauseTheWalkStartsAtTheParent) {
  auto adapter = make_adapter(graph, testing::continue_always());
  const PathArena<uint64_t> arena = chain();
  SearchStats stats;
  auto eval = eval_arena_edge(adapter, arena, 2, 9, 2, config(1), stats, NoPayload{});
  ASSERT_OK(eval);
  EXPECT_FALSE(eval->has_value());
  EXPECT_EQ(stats.skipped_revisits, 1u);
}

// Node 1 occurs once on 0, 1, 2, which is below the cap of 2, so the edge is evaluated. After the
// push the path is 0, 1, 2, 1, the count is 2, and the same target is skipped.
TEST_F(EvalArenaEdge, CapTwoAllowsASecondOccurrenceButNotAThird) {
  auto adapter = make_adapter(graph, testing::continue_always());
  PathArena<uint64_t> arena = chain();
  SearchStats stats;
  auto second = eval_arena_edge(adapter, arena, 2, 9, 1, config(2), stats, NoPayload{});
  ASSERT_OK(second);
  ASSERT_TRUE(second->has_value());
  EXPECT_EQ((*second)->target, 1u);
  EXPECT_EQ((*second)->state, 3u);
  EXPECT_FALSE((*second)->stop);
  const uint64_t again = push_entry(arena, 2, std::move(**second));
  auto third = eval_arena_edge(adapter, arena, again, 9, 1, config(2), stats, NoPayload{});
  ASSERT_OK(third);
  EXPECT_FALSE(third->has_value());
  EXPECT_EQ(stats.evaluated_edges, 1u);
  EXPECT_EQ(stats.skipped_revisits, 1u);
}

TEST_F(EvalArenaEdge, FilterFalsePositiveIsStillEvaluated) {
  // Node 300's two bits are set by the chain 44 -> second_bit(300), which does not hold 300.
  const uint32_t absent = 300;
  PathArena<uint64_t> arena;
  // Node 300 has first bit 300 - 256 = 44 and second bit 105, so the path 44, 105 sets both
  // through the first bits of its own nodes. Only the walk along the parents shows that 300 is
  // absent; trusting the filter alone would drop a valid path.
  arena.push_back(root_entry<uint64_t>(PathFilter::first_bit(absent), 0));
  push_entry(arena, 0, EdgeEval<uint64_t>{1, 0, PathFilter::second_bit(absent), false});
  ASSERT_TRUE(arena[1].path_filter.may_contain(absent));
  auto adapter = make_adapter(graph, testing::stop_always());
  SearchStats stats;
  auto eval = eval_arena_edge(adapter, arena, 1, 4, absent, config(1), stats, NoPayload{});
  ASSERT_OK(eval);
  ASSERT_TRUE(eval->has_value());
  EXPECT_TRUE((*eval)->stop);
  EXPECT_EQ((*eval)->edge, 4u);
  EXPECT_EQ(stats.evaluated_edges, 1u);
  EXPECT_EQ(stats.skipped_revisits, 0u);
}

TEST_F(EvalArenaEdge, RejectCountsEvaluatedAndRejectedAcceptCountsEvaluatedOnly) {
  const PathArena<uint64_t> arena = chain();
  SearchStats stats;
  auto rejecting = make_adapter(graph, testing::reject_always());
  auto rejected = eval_arena_edge(rejecting, arena, 2, 4, 7, config(1), stats, NoPayload{});
  ASSERT_OK(rejected);
  EXPECT_FALSE(rejected->has_value());
  auto accepting = make_adapter(graph, testing::continue_always());
  auto accepted = eval_arena_edge(accepting, arena, 2, 4, 7, config(1), stats, NoPayload{});
  ASSERT_OK(accepted);
  EXPECT_TRUE(accepted->has_value());
  // Comparing the whole structure also shows that no other counter moved. Node 7 is not on the
  // chain, so neither call counts as a skipped revisit.
  SearchStats expected;
  expected.evaluated_edges = 2;
  expected.rejected_edges = 1;
  EXPECT_EQ(stats, expected);
  EXPECT_EQ(arena.size(), 3u);  // the arena is not touched
}

// The evaluation is counted before the kernel's result is known, so failed calls are included. The
// message also shows that the kernel receives the node of the parent entry, 2, and the target, 7.
TEST_F(EvalArenaEdge, KernelErrorIsPassedOnAfterCountingTheEvaluation) {
  auto adapter = make_adapter(graph, [](uint64_t, uint32_t from, uint32_t to, uint32_t) -> Result<Transition<uint64_t>> {
    return Error("kernel failed on " + std::to_string(from) + "->" + std::to_string(to));
  });
  const PathArena<uint64_t> arena = chain();
  SearchStats stats;
  EXPECT_ERROR(eval_arena_edge(adapter, arena, 2, 4, 7, config(1), stats, NoPayload{}), "kernel failed on 2->7");
  EXPECT_EQ(stats.evaluated_edges, 1u);
}

// The fields are filled by position, so reordering the structure changes this test. The ninth is
// the maximum depth: 9 against 5 stays 9, where a sum would give 14 and an overwrite 5.
TEST(SearchStats, AddSumsEveryCounterAndTakesTheLargerMaxDepth) {
  SearchStats a{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
  const SearchStats b{10, 20, 30, 40, 50, 60, 70, 80, 5, 100, 110, 120, 130, 140, 150};
  a.add(b);
  EXPECT_EQ(a, (SearchStats{11, 22, 33, 44, 55, 66, 77, 88, 9, 110, 121, 132, 143, 154, 165}));
}

}  // namespace
}  // namespace korvane::traversal::engine
