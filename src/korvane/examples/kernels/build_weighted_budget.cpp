// The builders of the weighted_budget registry entries.
#include "korvane/examples/kernels/build_weighted_budget.hpp"

#include <utility>

#include "korvane/examples/kernels/weighted_budget.hpp"
#include "korvane/examples/kernels/weighted_budget_typed.hpp"
#include "korvane/traversal/registry/boxed_run_with_state_encoder.hpp"
#include "korvane/traversal/registry/boxed_typed_run.hpp"

namespace korvane::examples::kernels::build_weighted_budget {

Result<std::unique_ptr<traversal::registry::RunTypedKernel>> typed(const nlohmann::json& params) {
  KV_ASSIGN_OR_RETURN(WeightedBudget parsed, WeightedBudget::from_params(params));
  // The initialisers follow the field order of WeightedBudgetTyped: weight_col, target, budget.
  // `parsed` is not used again, so its string and ID are moved out.
  return traversal::registry::boxed_typed_run(
      WeightedBudgetTyped{std::move(parsed.weight_col), std::move(parsed.target), parsed.budget});
}

// Unlike the typed builder, this boxes the parsed WeightedBudget itself, because that struct is
// both the parameter holder and the kernel.
Result<std::unique_ptr<traversal::registry::RunKernel>> legacy(const nlohmann::json& params) {
  KV_ASSIGN_OR_RETURN(WeightedBudget kernel, WeightedBudget::from_params(params));
  return traversal::registry::boxed_run_with_state_encoder(std::move(kernel));
}

}  // namespace korvane::examples::kernels::build_weighted_budget
