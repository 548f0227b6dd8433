// Compiled expression kernels and the state values of a path.
//
// - `DslKernel`: an expression kernel compiled from Polars expression JSON,
//   independent of any graph: visit, next_state (by name, in the given
//   order), stop, and initial_state (by name, sorted stably and byte-wise).
//   It is built once and never changed; binding to a graph reads a copy.
// - `StateValue`, `StateVec` and `name_state` (state_vec.hpp): the state of
//   a path and its slots.
//
// Thread safety: immutable once built; any number of threads may copy and
// read the same kernel at once.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "korvane/dsl/expr.hpp"
#include "korvane/dsl/state_vec.hpp"
#include "korvane/dsl/value.hpp"
#include "korvane/error.hpp"

namespace korvane::dsl {

using NamedExpr = std::pair<std::string, Expr<ColumnRef>>;
using NamedValue = std::pair<std::string, Value>;
using NamedJson = std::pair<std::string, std::string>;

struct DslKernel {
  Expr<ColumnRef> visit;
  std::vector<NamedExpr> next_state;  // in the order given
  Expr<ColumnRef> stop;
  std::vector<NamedValue> initial_state;  // sorted by name, byte-wise and stably

  // Compiles the four parts. Failures are found in this order and carry a
  // context naming the part over the parser's error: "invalid visit
  // expression", "invalid next_state expression" (the first bad entry; later
  // entries are not parsed), "invalid stop expression". Names are not
  // checked: a name may appear in only one of next_state and initial_state.
  static Result<DslKernel> from_polars_json(std::string_view visit_json, std::vector<NamedJson> next_state_json,
                                            std::string_view stop_json, std::vector<NamedValue> initial_state);
};

}  // namespace korvane::dsl
