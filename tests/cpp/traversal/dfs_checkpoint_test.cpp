// Checkpoints of a depth-first cursor on paths much deeper than a work
// slice: restoring them gives back exactly the cursor that never ran the
// slices they cover, and each holds no more than its slices popped, however
// deep the path.
#include "korvane/traversal/engine/dfs_checkpoint.hpp"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine_fixture.hpp"
#include "korvane/traversal/engine/cursor.hpp"
#include "korvane_test.hpp"
#include "reference_search.hpp"

namespace korvane::traversal::engine::cursor {
namespace {

using testing::DeepGraph;
using Serial = Cursor<uint64_t, NoPayload>;

// A chain of 20000 nodes and a cycle of 12000, a leaf every 1000 nodes.
const DeepGraph& deep_graph() {
  static const DeepGraph graph(20000, 12000, 1000);
  return graph;
}

Serial deep_cursor(const DeepGraph& deep, uint64_t cap) {
  algo::RunOptions run = testing::options({0, deep.cycle_start, 0, 5000}, algo::Strategy::Dfs);
  run.max_visits_per_node = cap;
  run.intermediate_states = true;
  auto cursor = Serial::create(std::move(run));
  EXPECT_OK(cursor);
  return std::move(cursor).value();
}

// Everything the position of a depth-first cursor between slices is.
void expect_same_position(const Serial& got, const Serial& expected) {
  EXPECT_EQ(got.stats(), expected.stats());
  EXPECT_EQ(got.next_start(), expected.next_start());
  EXPECT_EQ(got.finished(), expected.finished());
  ASSERT_EQ(got.entries().size(), expected.entries().size());
  ASSERT_EQ(got.frames().size(), expected.frames().size());
  for (size_t index = 0; index < got.entries().size(); ++index) {
    const auto& a = got.entries()[index];
    const auto& b = expected.entries()[index];
    ASSERT_TRUE(a.node == b.node && a.state == b.state && a.parent == b.parent && a.edge == b.edge &&
                a.depth == b.depth)
        << "entry " << index;
    ASSERT_TRUE(got.frames()[index].next == expected.frames()[index].next &&
                got.frames()[index].end == expected.frames()[index].end)
        << "frame " << index;
  }
}

// Every slice of a deep search, run under a checkpoint (begun in the
// buffers of the one before), restored and run again, gives what it gave
// the first time; its checkpoint holds at most the entries the slice popped
// (bounded by its budget), although the path is more than twice as deep as
// that.
TEST(DfsCheckpoint, HoldsNoMoreThanItsSlicePopsAndUndoesIt) {
  const DeepGraph& deep = deep_graph();
  auto adapter = testing::make_adapter(deep.graph, deep.kernel());
  adapter.recording = false;
  for (uint64_t cap : {1, 2}) {
    SCOPED_TRACE("cap " + std::to_string(cap));
    Serial cursor = deep_cursor(deep, cap);
    uint64_t deepest = 0;
    uint64_t slices_logging = 0;
    DfsCheckpoint<uint64_t> spare;
    while (!cursor.finished()) {
      deepest = std::max<uint64_t>(deepest, cursor.entries().size());
      cursor.begin_dfs_checkpoint(std::move(spare));
      auto first = cursor.advance(adapter, 1024);
      DfsCheckpoint<uint64_t> checkpoint = cursor.end_dfs_checkpoint();
      ASSERT_OK(first);
      const SearchStats after = cursor.stats();
      EXPECT_LE(checkpoint.logged_entries(), ADVANCE_WORK_BUDGET);
      if (checkpoint.logged_entries() > 0) ++slices_logging;
      cursor.restore(std::move(checkpoint));
      cursor.begin_dfs_checkpoint();
      auto again = cursor.advance(adapter, 1024);
      spare = cursor.end_dfs_checkpoint();
      ASSERT_OK(again);
      EXPECT_EQ(testing::ref_paths(*again), testing::ref_paths(*first));
      EXPECT_EQ(cursor.stats(), after);
    }
    EXPECT_GT(deepest, 2 * ADVANCE_WORK_BUDGET);
    EXPECT_GT(slices_logging, 4u);
  }
}

// Several checkpoints one after the other, the last slice possibly failed,
// restored newest first: the cursor is where it was before the first, and
// goes on exactly as one that never ran them. The failures leave the path
// in every state a failed slice can: a kernel error deep in the chain, a
// path that failed to materialise, a child and a root whose degree failed
// (entries without a frame; with a cap of 2 the visit counts must match).
TEST(DfsCheckpoint, CheckpointsRestoredNewestFirstUndoTheirSlices) {
  const DeepGraph& deep = deep_graph();
  struct Case {
    std::string name;
    std::optional<uint32_t> fail_edge;
    bool fail_materialize = false;
    std::optional<uint32_t> fail_degree_of;
  };
  const Case cases[] = {
      {"no failure", std::nullopt, false, std::nullopt},
      {"kernel error deep in the chain", deep.chain_edge(12000), false, std::nullopt},
      {"materialisation error", std::nullopt, true, std::nullopt},
      {"degree of a deep child", std::nullopt, false, 9000},
      {"degree of a root", std::nullopt, false, deep.cycle_start},
  };
  auto plain = testing::make_adapter(deep.graph, deep.kernel());
  plain.recording = false;
  for (const Case& c : cases) {
    for (uint64_t cap : {1, 2}) {
      SCOPED_TRACE(c.name + ", cap " + std::to_string(cap));
      auto failing = testing::make_adapter(deep.graph, deep.kernel(c.fail_edge));
      failing.recording = false;
      failing.fail_materialize = c.fail_materialize;
      failing.fail_degree_of = c.fail_degree_of;
      const bool fails = c.fail_edge || c.fail_materialize || c.fail_degree_of;
      Serial ahead = deep_cursor(deep, cap);
      Serial steady = deep_cursor(deep, cap);
      ASSERT_OK(ahead.advance(plain, 1024));
      ASSERT_OK(steady.advance(plain, 1024));

      // Two slices that succeed, then slices with the failing adapter until
      // one fails (six in all without a failure).
      std::vector<DfsCheckpoint<uint64_t>> checkpoints;
      const uint64_t shares[] = {1024, 1, 3, 1024, 2};
      bool failed = false;
      for (size_t slice = 0; !failed && !ahead.finished() && (fails || slice < 6); ++slice) {
        const auto& adapter = slice < 2 ? plain : failing;
        ahead.begin_dfs_checkpoint();
        failed = !ahead.advance(adapter, shares[slice % 5]).ok();
        checkpoints.push_back(ahead.end_dfs_checkpoint());
      }
      EXPECT_EQ(failed, fails);
      ASSERT_GT(checkpoints.size(), 2u);
      while (!checkpoints.empty()) {
        ahead.restore(std::move(checkpoints.back()));
        checkpoints.pop_back();
      }
      expect_same_position(ahead, steady);

      while (!steady.finished()) {
        auto expected = steady.advance(plain, 7);
        auto got = ahead.advance(plain, 7);
        ASSERT_OK(expected);
        ASSERT_OK(got);
        ASSERT_EQ(testing::ref_paths(*got), testing::ref_paths(*expected));
      }
      EXPECT_TRUE(ahead.finished());
      EXPECT_EQ(ahead.stats(), steady.stats());
    }
  }
}

}  // namespace
}  // namespace korvane::traversal::engine::cursor
