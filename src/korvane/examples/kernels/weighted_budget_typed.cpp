// The typed weighted_budget kernel: its edge fields and transition.
#include "korvane/examples/kernels/weighted_budget_typed.hpp"

#include <functional>
#include <optional>

#include "korvane/examples/kernels/budget_rule.hpp"

namespace korvane::examples::kernels {

using traversal::kernel::Transition;

std::vector<traversal::typed::PayloadField> WeightedBudgetTyped::edge_fields() const {
  return {traversal::typed::PayloadField::aliased(weight_col, "weight")};
}

Result<Transition<BudgetState>> WeightedBudgetTyped::transition(const Ctx& ctx) const {
  KV_ASSIGN_OR_RETURN(const BudgetEdge& edge, ctx.store.edge(ctx.edge));
  const std::optional<uint64_t> cost = budget_cost(ctx.state.spent, edge.weight, budget);
  if (!cost.has_value()) return Transition<BudgetState>::reject();
  KV_ASSIGN_OR_RETURN(const std::optional<graph::repo::GraphId> to, ctx.store.external_node(ctx.to));
  return budget_step(*cost, to, target);
}

static_assert(traversal::typed::TypedKernel<WeightedBudgetTyped>);

}  // namespace korvane::examples::kernels
