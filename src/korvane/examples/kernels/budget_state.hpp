// `BudgetState`: the path state of the `weighted_budget` kernel, the total
// edge weight of the path so far (0 at every root). Encoded for output as the
// one named field "spent" (an unsigned integer).
//
// A plain value.
#pragma once

#include <cstdint>

#include "korvane/error.hpp"
#include "korvane/traversal/state_encoder/object.hpp"

namespace korvane::examples::kernels {

struct BudgetState {
  uint64_t spent = 0;

  Status describe(traversal::state_encoder::Object& out) const { return out.field("spent", spent); }

  friend bool operator==(const BudgetState&, const BudgetState&) = default;
};

}  // namespace korvane::examples::kernels
