// The rule both `weighted_budget` kernels share once an edge's weight is
// known: the path's cost after the edge, and whether the edge stops the path.
//
// Pure functions.
#pragma once

#include <cstdint>
#include <limits>
#include <optional>

#include "korvane/examples/kernels/budget_state.hpp"
#include "korvane/graph/ids.hpp"
#include "korvane/traversal/transition.hpp"

namespace korvane::examples::kernels {

// spent + weight, saturating at 2^64 - 1; none when that exceeds `budget`
// (a cost equal to the budget is kept).
inline std::optional<uint64_t> budget_cost(uint64_t spent, uint64_t weight, uint64_t budget) {
  constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();
  const uint64_t cost = weight > kMax - spent ? kMax : spent + weight;
  if (cost > budget) return std::nullopt;
  return cost;
}

// Stop with `cost` when the destination's ID equals `target` (same kind and
// value; a number never equals a string), else continue with `cost` (also
// when the destination has no ID).
inline traversal::kernel::Transition<BudgetState> budget_step(uint64_t cost,
                                                               const std::optional<graph::repo::GraphId>& to,
                                                               const graph::repo::OwnedGraphId& target) {
  using Transition = traversal::kernel::Transition<BudgetState>;
  if (to.has_value() && *to == target.borrow()) return Transition::stop(BudgetState{cost});
  return Transition::next(BudgetState{cost});
}

}  // namespace korvane::examples::kernels
