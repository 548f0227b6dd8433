// `WeightedBudgetTyped`: the built-in kernel `weighted_budget` as a typed
// native kernel, run over a graph store (in memory or backed by Parquet
// files). Same parameters and rule as `WeightedBudget` (weighted_budget.hpp),
// except where the weight comes from: the edge's decoded `BudgetEdge`, whose
// weight is 0 for a null cell, so a null weight is followed at no cost.
//
// Per edge, given the path's `spent`:
//   1. the edge's record from the store (a read error is the transition's);
//   2. cost = spent + weight, saturating at 2^64 - 1;
//   3. cost > budget rejects the edge;
//   4. the destination's external ID from the store (an error is returned);
//      equal to `target` (same kind, same value) stops with cost, anything
//      else (no ID included) continues with cost.
//
// It reads the column `weight_col` presented as "weight" and no node columns.
// The transition is defined in this header and always inlined: in a search
// (which hands it a store of known type) its store calls are then bound
// directly, without the dispatch table.
//
// Thread safety: immutable during a search.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "korvane/error.hpp"
#include "korvane/examples/kernels/budget_edge.hpp"
#include "korvane/examples/kernels/budget_rule.hpp"
#include "korvane/examples/kernels/budget_state.hpp"
#include "korvane/graph/ids.hpp"
#include "korvane/graph/typed/arrow_row.hpp"
#include "korvane/graph/typed/payload_field.hpp"
#include "korvane/traversal/typed/typed_kernel.hpp"

namespace korvane::examples::kernels {

struct WeightedBudgetTyped {
  using NodeRecord = traversal::typed::EmptyPayload;
  using EdgeRecord = BudgetEdge;
  using State = BudgetState;
  using Ctx = traversal::typed::TypedEdgeCtx<NodeRecord, EdgeRecord, State>;

  std::string weight_col;
  graph::repo::OwnedGraphId target;
  uint64_t budget = 0;

  [[gnu::always_inline]] Result<traversal::kernel::Transition<BudgetState>> transition(const Ctx& ctx) const {
    KV_ASSIGN_OR_RETURN(const BudgetEdge& edge, ctx.store.edge(ctx.edge));
    const std::optional<uint64_t> cost = budget_cost(ctx.state.spent, edge.weight, budget);
    if (!cost.has_value()) return traversal::kernel::Transition<BudgetState>::reject();
    KV_ASSIGN_OR_RETURN(const std::optional<graph::repo::GraphId> to, ctx.store.external_node(ctx.to));
    return budget_step(*cost, to, target);
  }
  std::vector<traversal::typed::PayloadField> edge_fields() const;
};

}  // namespace korvane::examples::kernels
