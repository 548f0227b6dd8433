// Compiling an expression kernel from Polars expression JSON (see
// kernel.hpp).
#include "korvane/dsl/kernel.hpp"

#include <algorithm>

#include "korvane/dsl/polars_json.hpp"

namespace korvane::dsl {

// Builds a kernel from its four inputs in one pass: the initial state is only sorted, while visit,
// each next_state entry and stop go through the same JSON parser. The first failure returns at
// once, so no half-built kernel reaches the caller. Both vectors are taken by value, so the sort
// and the moves below work on this call's own data.
Result<DslKernel> DslKernel::from_polars_json(std::string_view visit_json, std::vector<NamedJson> next_state_json,
                                              std::string_view stop_json, std::vector<NamedValue> initial_state) {
  // std::string's ordering compares bytes as unsigned char: byte-wise, a
  // proper prefix first.
  std::stable_sort(initial_state.begin(), initial_state.end(),
                   [](const NamedValue& left, const NamedValue& right) { return left.first < right.first; });

  KV_ASSIGN_OR_RETURN_CONTEXT(Expr<ColumnRef> visit, polars_json::parse_polars_json(visit_json),
                              "invalid visit expression");

  std::vector<NamedExpr> next_state;
  next_state.reserve(next_state_json.size());
  // Entries keep the given order and are not merged by name; a name is moved out only after its
  // text has parsed.
  for (auto& [name, text] : next_state_json) {
    KV_ASSIGN_OR_RETURN_CONTEXT(Expr<ColumnRef> expr, polars_json::parse_polars_json(text),
                                "invalid next_state expression");
    next_state.emplace_back(std::move(name), std::move(expr));
  }

  KV_ASSIGN_OR_RETURN_CONTEXT(Expr<ColumnRef> stop, polars_json::parse_polars_json(stop_json),
                              "invalid stop expression");

  return DslKernel{std::move(visit), std::move(next_state), std::move(stop), std::move(initial_state)};
}

}  // namespace korvane::dsl
