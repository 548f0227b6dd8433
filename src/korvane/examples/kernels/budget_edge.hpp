// `BudgetEdge`: the decoded edge payload of the typed `weighted_budget`
// kernel: the edge's weight. The typed kernel reads its weight column under
// the alias "weight", so a row is decoded from the column named `weight`
// ("missing payload column {:?}" when there is none) with `read_u64`, whose
// errors (a negative value, a non-integer column) are passed on; a null
// cell decodes as 0.
//
// A plain value.
#pragma once

#include <cstdint>

#include "korvane/error.hpp"
#include "korvane/graph/typed/arrow_row.hpp"

namespace korvane::examples::kernels {

struct BudgetEdge {
  uint64_t weight = 0;

  static Result<BudgetEdge> decode(const traversal::typed::ArrowRow& row);
};

}  // namespace korvane::examples::kernels
