/*
 * Tests the `weighted_budget` kernel in its legacy form, which reads weights from the graph's
 * payloads, and its typed form, which reads records decoded beforehand into an eager store.
 * Parameter texts go through the legacy parser and come back as one string, so values and errors
 * share one table. Single transitions are flattened to strings in the same way, and one set of
 * cases drives both kernels, with two expected columns for the places where they differ. The last
 * test looks the kernel up by name in both registries and builds it through the typed entry.
 */
#include "korvane/examples/kernels/weighted_budget.hpp"

#include "korvane/examples/kernels/weighted_budget_typed.hpp"
#include "korvane/graph/typed/eager_graph_store.hpp"
#include "korvane/graph/typed/record_batches.hpp"
#include "korvane/traversal/registry/kernel_entry.hpp"
#include "korvane/traversal/registry/typed_kernel_entry.hpp"

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "arrow_tables.hpp"
#include "korvane/json_read.hpp"
#include "korvane_test.hpp"

namespace korvane::examples::kernels {
namespace {

using graph::repo::OwnedGraphId;
using traversal::kernel::EdgeCtx;
using traversal::kernel::PayloadCache;
using traversal::kernel::Transition;
using namespace korvane::test_tables;

// Serves as weight, budget and expected cost in the saturation cases: 1 plus this value would wrap
// to 0 in plain u64 arithmetic and look affordable.
constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();

// The kernel of `text`, or "error: ..."; a kernel as "weight_col|target|budget"
// with the target in its display form (numbers bare, strings quoted).
std::string parsed(std::string_view text) {
  // The text must be valid JSON, even when its parameters are wrong, because the value is read
  // below whatever the expectation reports.
  Result<nlohmann::json> params = json::read(text);
  EXPECT_TRUE(params.ok()) << text;
  Result<WeightedBudget> kernel = WeightedBudget::from_params(*params);
  if (!kernel.ok()) return "error: " + kernel.error().to_string();
  // The display form keeps the two ID kinds apart: a numeric target gives w|3|10, a string one
  // gives w|"3"|10.
  return kernel->weight_col + "|" + kernel->target.display() + "|" + std::to_string(kernel->budget);
}

// Rows with several bad parameters pin down which error wins: weight_col, then budget, then
// target.
TEST(WeightedBudget, FromParamsChecksInOrder) {
  const std::string weight_col = "error: weighted_budget: missing string param 'weight_col'";
  const std::string budget = "error: weighted_budget: missing u64 param 'budget'";
  const std::string target_number = "error: weighted_budget: 'target' number must be a u64";
  const std::string target_kind = "error: weighted_budget: 'target' must be a u64 or string node id";
  // The JSON form of a number counts, not just its value: 10.0, 3.0 and -0 are refused although
  // they equal whole numbers. The budget 18446744073709551615 must come back digit for digit; a
  // detour through double would round it to 2^64. Parameters that are not an object at all, such
  // as [] and 5, are reported as a missing weight_col.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {R"({"weight_col": "w", "budget": 10, "target": 3})", "w|3|10"},
      {R"({"weight_col": "w", "budget": 10, "target": "3", "extra": null})", "w|\"3\"|10"},
      {R"({"weight_col": "w", "budget": 18446744073709551615, "target": 0})", "w|0|18446744073709551615"},
      {R"({"budget": 10, "target": 3})", weight_col},
      {R"({"weight_col": 5, "budget": 10, "target": 3})", weight_col},
      {R"({"budget": -1})", weight_col},  // weight_col is checked before budget
      {R"([])", weight_col},
      {R"(5)", weight_col},
      {R"({"weight_col": "w", "target": 3})", budget},
      {R"({"weight_col": "w", "budget": 10.0, "target": 3})", budget},
      {R"({"weight_col": "w", "budget": -1, "target": 3})", budget},
      {R"({"weight_col": "w", "budget": 1.5, "target": 3})", budget},
      {R"({"weight_col": "w", "budget": true, "target": 3})", budget},
      {R"({"weight_col": "w", "budget": "10", "target": 3})", budget},
      {R"({"weight_col": "w", "budget": -1, "target": null})", budget},  // budget before target
      {R"({"weight_col": "w", "budget": 10, "target": -3})", target_number},
      {R"({"weight_col": "w", "budget": 10, "target": 3.0})", target_number},
      {R"({"weight_col": "w", "budget": 10, "target": -0})", target_number},
      {R"({"weight_col": "w", "budget": 10})", target_kind},
      {R"({"weight_col": "w", "budget": 10, "target": null})", target_kind},
      {R"({"weight_col": "w", "budget": 10, "target": true})", target_kind},
      {R"({"weight_col": "w", "budget": 10, "target": [3]})", target_kind},
      {R"({"weight_col": "w", "budget": 10, "target": {}})", target_kind},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(parsed(text), expected) << text;
}

// One transition as "continue N", "stop N", "reject" or "error: ...".
std::string outcome(const Result<Transition<BudgetState>>& transition) {
  // The order matters: a failed result has no transition to ask, and a rejected one is reported
  // without touching its state. The number printed for the others is the total spent after the
  // step.
  if (!transition.ok()) return "error: " + transition.error().to_string();
  if (transition->is_reject()) return "reject";
  return (transition->is_stop() ? "stop " : "continue ") + std::to_string(transition->state().spent);
}

std::string step(const graph::Graph& graph, const WeightedBudget& kernel, uint64_t spent, uint32_t to,
                 uint32_t edge) {
  // A fresh cache for each call keeps cases independent, so nothing stored for one weight column
  // can reach the next.
  const PayloadCache payloads;
  const BudgetState state{spent};
  return outcome(kernel.transition(EdgeCtx<BudgetState>{graph, state, payloads, 0, to, edge}));
}

graph::Graph build(std::shared_ptr<arrow::RecordBatch> nodes, std::shared_ptr<arrow::RecordBatch> edges) {
  auto built = graph::Graph::from_tables(std::move(nodes), std::move(edges));
  EXPECT_TRUE(built.ok()) << built.error().to_string();
  return std::move(built).value();
}

// The typed kernel over an eager store of the graph; its records are
// decoded from the column named by `weight_col`, presented as "weight".
std::string typed_step(const graph::Graph& graph, const WeightedBudgetTyped& kernel, uint64_t spent, uint32_t to,
                       uint32_t edge) {
  using traversal::typed::EmptyPayload;
  using Store = traversal::native::EagerGraphStore<EmptyPayload, BudgetEdge>;
  // The projection picks the kernel's column and renames it, so a missing column fails here under
  // its own name, "cost", and not as "weight".
  auto batch = traversal::typed::project_batch(graph.repo.edge_payloads(), kernel.edge_fields());
  if (!batch.ok()) return "error: " + batch.error().to_string();
  auto edges = traversal::typed::decode_all<BudgetEdge>(**batch);
  if (!edges.ok()) return "error: " + edges.error().to_string();
  // The store borrows the graph and both record vectors, so these are declared before it and
  // outlive it. The kernel needs nothing from nodes, but there is still one empty record per node
  // row.
  const std::vector<EmptyPayload> nodes(graph.repo.node_count());
  auto store = Store::create(traversal::native::GraphOwner::borrowed(graph), Store::NodeRecords::borrowed(nodes),
                             Store::EdgeRecords::borrowed(*edges));
  EXPECT_TRUE(store.ok());
  const BudgetState state{spent};
  // The edge row is first used here; everything above depends only on the graph and the column.
  return outcome(kernel.transition(WeightedBudgetTyped::Ctx{*store, state, 0, to, edge}));
}

// The legacy and the typed kernel on the same edges; they differ where the
// weight comes from (a null weight, a column that is not an integer one).
TEST(WeightedBudget, Transitions) {
  // Node rows 0, 1, 2 have IDs 1, 2, 3. Edge rows: 0: weight 10 to ID 2;
  // 1: weight 10 to ID 3; 2: null weight; 3: the largest weight.
  const graph::Graph graph = build(
      nodes_u64({1, 2, 3}),
      edges_u64({{0, 1, 2}, {1, 1, 3}, {2, 1, 2}, {3, 1, 2}},
                {column("w", u64_array({10, 10, null, kMax})), column("neg", i64_array({0, 0, 0, -4})),
                 column("f", f64_array({1.0, 1.0, 1.0, 1.0}))}));
  struct Case {
    std::string weight_col;
    OwnedGraphId target;
    uint64_t budget;
    // Cost already spent before the step; the expected strings show the cost after it.
    uint64_t spent;
    // `to` and `edge` are row numbers while `target` is an ID: row 2 is the node with ID 3, so
    // `to` 2 reaches target 3.
    uint32_t to;
    uint32_t edge;
    std::string legacy;
    std::string typed;
  };
  const std::string max = std::to_string(kMax);
  // The destination comes from `to`, not from the edge's own end, which is how row 7 can be tried
  // in a graph of three nodes. For the null weight with budget 0, the typed kernel adds 0, stays
  // within the budget and stops at the target, while the legacy one rejects before the target
  // counts. On column f the legacy kernel reads 1.0 as 1; the typed one accepts integer columns
  // only.
  const std::vector<Case> cases = {
      {"w", uint64_t{3}, 10, 0, 1, 0, "continue 10", "continue 10"},  // a cost equal to the budget is followed
      {"w", uint64_t{3}, 10, 1, 1, 0, "reject", "reject"},            // one more is not
      {"w", uint64_t{3}, 10, 0, 2, 1, "stop 10", "stop 10"},
      {"w", uint64_t{3}, 9, 0, 2, 1, "reject", "reject"},  // over budget at the target
      {"w", "3", 10, 0, 2, 1, "continue 10", "continue 10"},  // the string "3" is not the number 3
      {"w", uint64_t{3}, 10, 4, 1, 2, "reject", "continue 4"},  // null weight: rejected, or followed at no cost
      {"w", uint64_t{3}, 0, 0, 2, 2, "reject", "stop 0"},
      {"w", uint64_t{3}, kMax, 1, 1, 3, "continue " + max, "continue " + max},  // saturates, no wrap
      {"w", uint64_t{3}, kMax - 1, 1, 1, 3, "reject", "reject"},
      {"w", uint64_t{3}, 10, 0, 7, 0, "continue 10", "continue 10"},  // a destination row without an ID
      {"neg", uint64_t{3}, 10, 0, 1, 3, "error: cannot read negative value -4 as u64",
       "error: cannot read negative value -4 as u64"},
      {"f", uint64_t{3}, 10, 0, 1, 0, "continue 1", "error: \"weight\" must be an integer column, got Float64"},
      {"cost", uint64_t{3}, 10, 0, 1, 0, "error: column \"cost\" is missing",
       "error: missing payload column \"cost\": Field named 'cost' not found or not unique in the schema."},
  };
  for (const Case& c : cases) {
    const std::string label = c.weight_col + " " + c.target.display() + " " + std::to_string(c.budget) + " " +
                              std::to_string(c.spent) + " edge " + std::to_string(c.edge);
    // The same braces build either kernel, so both see identical parameters and any difference
    // comes from how they read the weight.
    EXPECT_EQ(step(graph, {c.weight_col, c.target, c.budget}, c.spent, c.to, c.edge), c.legacy) << label;
    EXPECT_EQ(typed_step(graph, {c.weight_col, c.target, c.budget}, c.spent, c.to, c.edge), c.typed) << label;
  }
  // The graph has edge rows 0 to 3. Row 9 passes projection and decoding, which never see it, and
  // fails in the transition.
  EXPECT_EQ(typed_step(graph, {"w", uint64_t{3}, 10}, 0, 1, 9), "error: edge row 9 is out of range");
  // The raw batch calls its column "w", while the record decoder looks for the fixed name
  // "weight"; this is why typed_step projects first.
  EXPECT_ERROR(BudgetEdge::decode(traversal::typed::ArrowRow{*graph.repo.edge_payloads(), 0}),
               "missing payload column \"weight\": Field named 'weight' not found or not unique in the schema.");

  // The mirror of the string target case above: here the IDs are strings, so the number 3 does not
  // match node "3" and the search continues, while the string "3" stops it. Both spend the weight
  // of 1.
  const graph::Graph by_name = build(nodes_str({"1", "3"}), edges_str({{"e", "1", "3"}}, StrKind::Utf8,
                                                                       {column("w", u64_array({1}))}));
  for (const auto& [target, expected] : std::vector<std::pair<OwnedGraphId, std::string>>{
           {uint64_t{3}, "continue 1"}, {"3", "stop 1"}}) {
    EXPECT_EQ(step(by_name, {"w", target, 10}, 0, 1, 0), expected);
    EXPECT_EQ(typed_step(by_name, {"w", target, 10}, 0, 1, 0), expected);
  }
}

// Both registries hold weighted_budget (registered from this binary's copy
// of the kernels' object files), and both builders check the parameters.
TEST(WeightedBudget, RegisteredTypedAndLegacy) {
  using traversal::registry::KernelEntry;
  using traversal::registry::TypedKernelEntry;
  const TypedKernelEntry* typed = traversal::registry::find_typed_kernel("weighted_budget");
  // Must be an assertion that ends the test, since the entry is dereferenced below.
  ASSERT_NE(typed, nullptr);
  ASSERT_NE(KernelEntry::REGISTRY.find("weighted_budget"), nullptr);
  // Lookup is by exact name: a different case, a trailing space or an empty name finds nothing.
  for (std::string_view other : {"Weighted_budget", "weighted_budget ", ""}) {
    EXPECT_EQ(traversal::registry::find_typed_kernel(other), nullptr) << other;
  }
  EXPECT_ERROR(typed->build(nlohmann::json{{"weight_col", "w"}, {"budget", 10.0}, {"target", 3}}),
               "weighted_budget: missing u64 param 'budget'");
  // An int literal becomes a signed JSON integer in nlohmann, so this also shows that the builder
  // takes a nonnegative signed budget, not only one stored as unsigned.
  ASSERT_OK(typed->build(nlohmann::json{{"weight_col", "w"}, {"budget", 10}, {"target", "3"}}));
}

}  // namespace
}  // namespace korvane::examples::kernels
