// The fast walk of typed searches over the eager store (adjacency read in
// place from the CSR arrays, records touched ahead, store calls bound
// directly) against the plain walk of the same adapter (the store's
// adjacency lists through `for_each_range`, every call as the interface
// makes it): the same paths in the same order, the same states and counters,
// the same errors.
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "arrow_tables.hpp"
#include "engine_fixture.hpp"
#include "korvane/examples/kernels/weighted_budget_typed.hpp"
#include "korvane/traversal/engine/drivers.hpp"
#include "korvane/traversal/typed/typed_runs.hpp"
#include "korvane_test.hpp"
#include "native_fixtures.hpp"

namespace korvane::traversal::typed {
namespace {

using examples::kernels::BudgetState;
using examples::kernels::WeightedBudgetTyped;
using graph::repo::OwnedGraphId;
using namespace korvane::test_tables;
using testing::shown_all;

// `weighted_budget` that fails on one edge row (when set).
struct FailingBudget {
  using NodeRecord = WeightedBudgetTyped::NodeRecord;
  using EdgeRecord = WeightedBudgetTyped::EdgeRecord;
  using State = BudgetState;

  WeightedBudgetTyped inner;
  std::optional<uint32_t> fail_on;

  Result<Transition<State>> transition(const WeightedBudgetTyped::Ctx& ctx) const {
    if (fail_on == ctx.edge) return Error("kernel failed on edge " + std::to_string(ctx.edge));
    return inner.transition(ctx);
  }
  std::vector<PayloadField> edge_fields() const { return inner.edge_fields(); }
};

// 40 nodes (dense IDs), 240 random edges with weights 1..4 (a few null),
// target node 7 reached by one edge in eight.
std::shared_ptr<graph::Graph> random_graph() {
  std::mt19937_64 random(11);
  std::vector<std::pair<uint64_t, uint64_t>> pairs;
  std::vector<std::optional<int64_t>> weights;
  for (int edge = 0; edge < 240; ++edge) {
    pairs.emplace_back(random() % 40, random() % 8 == 0 ? 7 : random() % 40);
    weights.push_back(random() % 16 == 0 ? std::nullopt : std::optional<int64_t>(1 + random() % 4));
  }
  auto built = graph::Graph::from_tables(dense_nodes(40), dense_edges(pairs, {column("w", i64_array(weights))}));
  EXPECT_TRUE(built.ok()) << built.error().to_string();
  return std::make_shared<graph::Graph>(std::move(built).value());
}

struct Case {
  std::string name;
  algo::Strategy strategy = algo::Strategy::Dfs;
  uint64_t cap = 1;
  std::optional<uint64_t> max_paths;
  bool intermediate_states = false;
  std::optional<uint32_t> fail_on;
  std::vector<OwnedGraphId> starts = {uint64_t{0}, uint64_t{3}, uint64_t{12}, uint64_t{25}};
  std::optional<uint64_t> max_depth = 5;
};

TEST(TypedWalk, FastWalkMatchesThePlainWalk) {
  const auto graph = random_graph();
  const TypedPayloadCache cache;
  std::vector<Case> cases;
  for (const algo::Strategy strategy : {algo::Strategy::Dfs, algo::Strategy::Bfs}) {
    const std::string kind = strategy == algo::Strategy::Dfs ? "dfs" : "bfs";
    cases.push_back(Case{kind, strategy});
    cases.push_back(Case{kind + " cap 2", strategy, 2});
    cases.push_back(Case{kind + " max_paths 9", strategy, 1, 9});
    cases.push_back(Case{kind + " intermediate states", strategy, 1, {}, true});
    cases.push_back(Case{kind + " unlimited depth", strategy, 1, {}, false, {}, Case{}.starts, {}});
    cases.push_back(Case{kind + " failing kernel", strategy, 2, {}, false, 150});
    cases.push_back(
        Case{kind + " unknown start", strategy, 1, {}, false, {}, {uint64_t{0}, uint64_t{99}, uint64_t{3}}});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    algo::RunOptions options;
    options.start_nodes = c.starts;
    options.strategy = c.strategy;
    options.max_visits_per_node = c.cap;
    options.max_paths = c.max_paths;
    options.intermediate_states = c.intermediate_states;
    options.max_depth = c.max_depth;
    const FailingBudget kernel{WeightedBudgetTyped{"w", OwnedGraphId(uint64_t{7}), 9}, c.fail_on};
    ASSERT_OK_AND_ASSIGN(const auto slot, payload_slot(cache, kernel));
    ASSERT_OK_AND_ASSIGN(const auto payloads, cached_payloads(*slot, *graph, kernel));
    using Store = EagerStoreOf<FailingBudget>;
    ASSERT_OK_AND_ASSIGN(const Store store, Store::create(native::GraphOwner::borrowed(*graph),
                                                          Store::NodeRecords::borrowed(*payloads->nodes),
                                                          Store::EdgeRecords::borrowed(*payloads->edges)));
    const TypedKernelAdapter<FailingBudget> adapter{kernel};
    const native::NativeSearchAdapter<Store, TypedKernelAdapter<FailingBudget>> fast(store, adapter);
    const testing::PlainAdapter plain(fast);
    static_assert(engine::HasOutEdges<decltype(fast)> && engine::HasTouch<decltype(fast)> &&
                  engine::HasTouchOutEdges<decltype(fast)>);
    static_assert(!engine::HasOutEdges<decltype(plain)> && !engine::HasTouch<decltype(plain)>);
    const auto walked = engine::search_serial(fast, options);
    const auto reference = engine::search_serial(plain, options);
    const bool fails = c.fail_on.has_value() || c.starts.size() == 3;
    ASSERT_EQ(walked.ok(), reference.ok());
    ASSERT_EQ(reference.ok(), !fails);
    if (fails) {
      EXPECT_EQ(walked.error().to_string(), reference.error().to_string());
      EXPECT_EQ(reference.error().to_string(),
                c.fail_on.has_value() ? "kernel failed on edge 150" : "unknown start node 99");
      continue;
    }
    EXPECT_EQ(shown_all(walked->paths), shown_all(reference->paths));
    EXPECT_EQ(walked->stats, reference->stats);
    EXPECT_GT(walked->paths.size(), 5u);
    // The typed runs take the fast walk.
    ASSERT_OK_AND_ASSIGN(const auto run, run_typed_eager_cached(*graph, cache, kernel, options));
    EXPECT_EQ(shown_all(run.paths), shown_all(reference->paths));
    EXPECT_EQ(run.stats, reference->stats);
  }
}

// Over the Parquet-backed store the adapter keeps the store's own walk (its
// lists load from files); over the eager store it offers the fast one.
static_assert(!engine::HasOutEdges<native::NativeSearchAdapter<ParquetStoreOf<WeightedBudgetTyped>,
                                                               TypedKernelAdapter<WeightedBudgetTyped>>>);
static_assert(engine::HasOutEdges<native::NativeSearchAdapter<EagerStoreOf<WeightedBudgetTyped>,
                                                              TypedKernelAdapter<WeightedBudgetTyped>>>);

}  // namespace
}  // namespace korvane::traversal::typed
