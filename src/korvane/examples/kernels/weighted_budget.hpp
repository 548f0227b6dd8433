// `WeightedBudget`: the built-in native kernel, run through the generic
// engine on the in-memory graph. It follows an out-edge while the path's
// summed edge weight stays within `budget` and stops the path when the edge
// reaches `target`.
//
// Per edge, given the path's `spent`:
//   1. the weight is the edge's cell of payload column `weight_col` as an
//      unsigned integer; a read error is the transition's error and a null
//      cell rejects the edge;
//   2. cost = spent + weight, saturating at 2^64 - 1;
//   3. cost > budget rejects the edge (a cost equal to the budget is kept);
//   4. the destination's external ID equal to `target` (same kind, same value:
//      the number 3 never equals the string "3") stops with cost; anything
//      else, a destination without an ID included, continues with cost.
//
// `from_params` reads {"weight_col": string, "budget": non-negative integer,
// "target": non-negative integer or string} and reports the first problem in
// that order; other keys are ignored.
//
// Its typed form, over graph stores, is `WeightedBudgetTyped`
// (weighted_budget_typed.hpp). The builders of its registry entries are in
// namespace `korvane::examples::kernels::build_weighted_budget`
// (build_weighted_budget.hpp).
//
// Thread safety: immutable during a search; transitions may run on several
// pool threads at once.
#pragma once

#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "korvane/error.hpp"
#include "korvane/examples/kernels/budget_state.hpp"
#include "korvane/graph/ids.hpp"
#include "korvane/traversal/kernel.hpp"
#include "korvane/traversal/transition.hpp"

namespace korvane::examples::kernels {

struct WeightedBudget {
  using State = BudgetState;

  std::string weight_col;
  graph::repo::OwnedGraphId target;
  uint64_t budget = 0;

  static Result<WeightedBudget> from_params(const nlohmann::json& params);

  Result<traversal::kernel::Transition<BudgetState>> transition(
      const traversal::kernel::EdgeCtx<BudgetState>& ctx) const;
};

}  // namespace korvane::examples::kernels
