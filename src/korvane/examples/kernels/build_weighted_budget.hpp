// The builders of the `weighted_budget` registry entries: parse the JSON
// parameters (`WeightedBudget::from_params`, whose error is passed on
// unchanged) and box the kernel as a runner.
//
// Pure functions; safe from any thread.
#pragma once

#include <memory>

#include <nlohmann/json.hpp>

#include "korvane/error.hpp"
#include "korvane/traversal/registry/run_kernel.hpp"
#include "korvane/traversal/registry/run_typed_kernel.hpp"

namespace korvane::examples::kernels::build_weighted_budget {

// The typed runner: `WeightedBudgetTyped` over a graph store (in memory or
// backed by Parquet files).
Result<std::unique_ptr<traversal::registry::RunTypedKernel>> typed(const nlohmann::json& params);

// The legacy runner: `WeightedBudget` through the generic engine, states
// encoded from `BudgetState`.
Result<std::unique_ptr<traversal::registry::RunKernel>> legacy(const nlohmann::json& params);

}  // namespace korvane::examples::kernels::build_weighted_budget
