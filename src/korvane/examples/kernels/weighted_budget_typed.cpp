// The typed weighted_budget kernel: its edge fields.
#include "korvane/examples/kernels/weighted_budget_typed.hpp"

namespace korvane::examples::kernels {

std::vector<traversal::typed::PayloadField> WeightedBudgetTyped::edge_fields() const {
  return {traversal::typed::PayloadField::aliased(weight_col, "weight")};
}

static_assert(traversal::typed::TypedKernel<WeightedBudgetTyped>);

}  // namespace korvane::examples::kernels
