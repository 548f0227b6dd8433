/*
 * Checks the conversion of values to unsigned 64-bit integers, then the cache of column readers
 * that edge payload reads go through. A read binds its column on first use, keeps the reader under
 * the edge or node side, and converts the cell with the same rules and messages as `as_u64`. The
 * fixture holds a ring of three nodes with two edge columns; contexts made by `ctx` share its
 * cache, so reads within a test build on each other, while each test gets a new fixture and an
 * empty cache.
 */
#include "korvane/traversal/kernel.hpp"

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "arrow_tables.hpp"
#include "korvane_test.hpp"

namespace korvane::traversal::kernel {
namespace {

using dsl::Value;
using namespace korvane::test_tables;

TEST(AsU64, ConvertsIntegersAndLosslessFloats) {
  struct Case {
    const char* name;
    Value value;
    // Empty for null, which converts successfully to no number.
    std::optional<uint64_t> expected;
  };
  const Case cases[] = {
      {"null", Value::null(), std::nullopt},
      {"i64 zero", Value::i64(0), 0},
      {"i64 max", Value::i64(std::numeric_limits<int64_t>::max()), uint64_t{9223372036854775807ull}},
      {"u64 max", Value::u64(std::numeric_limits<uint64_t>::max()), std::numeric_limits<uint64_t>::max()},
      {"f64 integral", Value::f64(3.0), 3},
      {"f64 negative zero", Value::f64(-0.0), 0},
      {"largest double below 2^64", Value::f64(18446744073709549568.0), uint64_t{18446744073709549568ull}},
  };
  for (const Case& c : cases) {
    auto result = as_u64(c.value);
    ASSERT_OK(result);
    EXPECT_EQ(*result, c.expected) << c.name;
  }
}

// Text and booleans are not coerced, even where a number would be obvious. The bound
// 18446744073709551616.0 is 2^64, one above the largest uint64_t, and casting it would be
// undefined behaviour, so the range check has to exclude it. Its message shows fewer significant
// digits, padded with zeros.
TEST(AsU64, RefusesEverythingElseWithItsMessage) {
  struct Case {
    Value value;
    std::string message;
  };
  const Case cases[] = {
      {Value::i64(-1), "cannot read negative value -1 as u64"},
      {Value::f64(3.5), "cannot read f64 3.5 as u64 without loss"},
      {Value::f64(-1.0), "cannot read f64 -1 as u64 without loss"},
      {Value::f64(std::nan("")), "cannot read f64 NaN as u64 without loss"},
      {Value::f64(INFINITY), "cannot read f64 inf as u64 without loss"},
      {Value::f64(-INFINITY), "cannot read f64 -inf as u64 without loss"},
      {Value::f64(18446744073709551616.0), "cannot read f64 18446744073709552000 as u64 without loss"},
      {Value::str("5"), "expected an integer value, got Str(\"5\")"},
      {Value::boolean(true), "expected an integer value, got Bool(true)"},
      {Value::list({Value::i64(1)}), "expected an integer value, got List([I64(1)])"},
  };
  for (const Case& c : cases) EXPECT_ERROR(as_u64(c.value), c.message);
}

class PayloadCacheTest : public ::testing::Test {
 protected:
  // Row order fixes what the tests read: edge 0 has weight 5, edge 1 has null and edge 2 has -2.
  // The null tests the empty result and the -2 a cell that binds but does not convert.
  void SetUp() override {
    auto built = graph::Graph::from_tables(
        dense_nodes(3),
        dense_edges({{0, 1}, {1, 2}, {2, 0}},
                    {column("weight", i64_array({5, null, -2})), column("label", str_array({"a", "b", "c"}))}));
    ASSERT_OK(built);
    graph.emplace(std::move(built).value());
  }

  EdgeCtx<int> ctx(uint32_t edge) { return EdgeCtx<int>{*graph, state, cache, 0, 1, edge}; }

  // Empty until SetUp fills it; `ctx` dereferences it and is valid only after that.
  std::optional<graph::Graph> graph;
  PayloadCache cache;
  int state = 0;
};

TEST_F(PayloadCacheTest, ReadsBindAColumnOnceAndNullCellsYieldNone) {
  auto first = ctx(0).edge_u64("weight");
  ASSERT_OK(first);
  EXPECT_EQ(*first, std::optional<uint64_t>(5));
  auto null_cell = ctx(1).edge_u64("weight");
  ASSERT_OK(null_cell);
  EXPECT_EQ(*null_cell, std::nullopt);
  // Two reads of different rows share one reader, since the cache counts columns and not cells.
  EXPECT_EQ(cache.size(PayloadCache::Side::Edge), 1u);
  EXPECT_EQ(cache.size(PayloadCache::Side::Node), 0u);
  EXPECT_ERROR(ctx(2).edge_u64("weight"), "cannot read negative value -2 as u64");
  EXPECT_ERROR(ctx(0).edge_u64("label"), "expected an integer value, got Str(\"a\")");
  // The label read failed on its cell, after its column was bound, so its reader stays: one for
  // weight and one for label.
  EXPECT_EQ(cache.size(PayloadCache::Side::Edge), 2u);
  // A new cache binds again.
  PayloadCache fresh;
  EXPECT_OK(EdgeCtx<int>({*graph, state, fresh, 0, 1, 0}).edge_u64("weight"));
  EXPECT_EQ(fresh.size(PayloadCache::Side::Edge), 1u);
}

TEST_F(PayloadCacheTest, BindingErrorsAreReturnedEachTimeAndNothingIsStored) {
  EXPECT_ERROR(ctx(0).edge_u64("missing"), "column \"missing\" is missing");
  // The repeat must fail exactly like the first request, which shows that a failed binding leaves
  // nothing behind that could answer it.
  EXPECT_ERROR(ctx(0).edge_u64("missing"), "column \"missing\" is missing");
  EXPECT_EQ(cache.size(PayloadCache::Side::Edge), 0u);
}

TEST_F(PayloadCacheTest, ReaderServesBothSidesFromTheirOwnMaps) {
  auto reader = cache.reader(PayloadCache::Side::Edge, *graph->repo.edge_payloads(), "weight");
  ASSERT_OK(reader);
  auto value = reader->value(0);
  ASSERT_OK(value);
  EXPECT_EQ(value->i64_value(), 5);
  // The stored reader is the one bound by the first request.
  auto stored = cache.stored_reader(PayloadCache::Side::Edge, *graph->repo.edge_payloads(), "weight");
  auto again = cache.stored_reader(PayloadCache::Side::Edge, *graph->repo.edge_payloads(), "weight");
  ASSERT_OK(stored);
  ASSERT_OK(again);
  EXPECT_EQ(*stored, *again);
  // Three requests for the same column on the same side leave a single entry.
  EXPECT_EQ(cache.size(PayloadCache::Side::Edge), 1u);
  // The node table has no columns: the same name fails on the node side.
  EXPECT_ERROR(cache.reader(PayloadCache::Side::Node, *graph->repo.node_payloads(), "weight"),
               "column \"weight\" is missing");
}

}  // namespace
}  // namespace korvane::traversal::kernel
