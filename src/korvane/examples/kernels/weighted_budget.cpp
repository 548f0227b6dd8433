// The weighted_budget kernel: parameters and the per-edge transition.
#include "korvane/examples/kernels/weighted_budget.hpp"

#include <optional>
#include <utility>

#include "korvane/examples/kernels/budget_rule.hpp"
#include "korvane/json_access.hpp"

namespace korvane::examples::kernels {

using traversal::kernel::Transition;

Result<WeightedBudget> WeightedBudget::from_params(const nlohmann::json& params) {
  const nlohmann::json* weight_col = json::member(params, "weight_col");
  // The null test must come first; an absent key and a value of another type share one message.
  if (weight_col == nullptr || !weight_col->is_string()) {
    return Error("weighted_budget: missing string param 'weight_col'");
  }
  const nlohmann::json* budget_param = json::member(params, "budget");
  const std::optional<uint64_t> budget =
      budget_param == nullptr ? std::nullopt : json::non_negative_integer(*budget_param);
  if (!budget.has_value()) return Error("weighted_budget: missing u64 param 'budget'");
  const nlohmann::json* target_param = json::member(params, "target");
  // The JSON type alone decides the kind of ID: "3" becomes a string target and 3 a numeric one,
  // with no conversion between them.
  if (target_param != nullptr && target_param->is_string()) {
    return WeightedBudget{weight_col->get<std::string>(), target_param->get<std::string>(), *budget};
  }
  if (target_param == nullptr || !target_param->is_number()) {
    return Error("weighted_budget: 'target' must be a u64 or string node id");
  }
  // Only numbers get here, so true or null has already failed with the broader message, while -1
  // fails with the one below.
  const std::optional<uint64_t> target = json::non_negative_integer(*target_param);
  if (!target.has_value()) return Error("weighted_budget: 'target' number must be a u64");
  return WeightedBudget{weight_col->get<std::string>(), *target, *budget};
}

Result<Transition<BudgetState>> WeightedBudget::transition(const traversal::kernel::EdgeCtx<BudgetState>& ctx) const {
  KV_ASSIGN_OR_RETURN(const std::optional<uint64_t> weight, ctx.edge_u64(weight_col));
  if (!weight.has_value()) return Transition<BudgetState>::reject();
  // With spent 7 and budget 10, a weight of 3 gives cost 10 and goes on, while a weight of 4 gives
  // 11 and rejects the edge.
  const std::optional<uint64_t> cost = budget_cost(ctx.state.spent, *weight, budget);
  if (!cost.has_value()) return Transition<BudgetState>::reject();
  // The external ID is looked up last, so rejected edges never pay for it, and a target beyond the
  // budget does not stop the path.
  return budget_step(*cost, ctx.graph.repo.external_node(ctx.to), target);
}

}  // namespace korvane::examples::kernels
