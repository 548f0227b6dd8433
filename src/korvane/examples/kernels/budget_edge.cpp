// Decoding the edge payload of the typed weighted_budget kernel.
#include "korvane/examples/kernels/budget_edge.hpp"

#include <optional>

#include "korvane/graph/typed/record_batches.hpp"

namespace korvane::examples::kernels {

Result<BudgetEdge> BudgetEdge::decode(const traversal::typed::ArrowRow& row) {
  KV_ASSIGN_OR_RETURN(const ::arrow::Array& column, row.column("weight"));
  KV_ASSIGN_OR_RETURN(const std::optional<uint64_t> weight, traversal::typed::read_u64(column, row.row, "weight"));
  return BudgetEdge{weight.value_or(0)};
}

}  // namespace korvane::examples::kernels
