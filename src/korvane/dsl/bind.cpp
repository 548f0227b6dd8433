// Binding an expression kernel to a graph, and its transition (see
// bind.hpp).
#include "korvane/dsl/bind.hpp"

#include <algorithm>
#include <string_view>

#include "korvane/dsl/compiled_kernel.hpp"
#include "korvane/dsl/eval.hpp"

namespace korvane::dsl::bind {

namespace {

// Called only when a payload field is really needed, so a kernel that uses just IDs and state
// binds to a graph without payload tables.
const arrow::RecordBatch& payload_table(const std::shared_ptr<arrow::RecordBatch>& table) {
  KV_CHECK(table != nullptr, "graph without a payload table");
  return *table;
}

// The slot of `name` in the sorted, repeat-free `state_names`, or none.
std::optional<size_t> slot_of(std::span<const std::string> state_names, std::string_view name) {
  // The search lands on the first entry not below `name`, which may be a different name, hence the
  // equality test. Among "cost" and "hops", "hops" gives slot 1, while "depth" also lands on
  // "hops" and gives none.
  const auto found = std::lower_bound(state_names.begin(), state_names.end(), name,
                                      [](const std::string& entry, std::string_view key) { return entry < key; });
  if (found == state_names.end() || *found != name) return std::nullopt;
  return static_cast<size_t>(found - state_names.begin());
}

}  // namespace

// Source and target references bind to the same node table; the alternative alone records which
// row is read later. ID and state references need no reader.
Result<BoundColumn> bind_column(const graph::Graph& graph, std::span<const std::string> state_names,
                                ColumnRef column) {
  using RefKind = ColumnRef::Kind;
  switch (column.kind) {
    case RefKind::SrcId:
      return BoundColumn{BoundColumn::SrcId{}};
    case RefKind::DestId:
      return BoundColumn{BoundColumn::DestId{}};
    case RefKind::EdgeId:
      return BoundColumn{BoundColumn::EdgeId{}};
    case RefKind::Src: {
      // Tested before the table lookup, so a payload column that is itself named "id" cannot be
      // reached through this scope. The same holds for "id", "src" and "dest" of the edge scope.
      if (column.name == "id") return BoundColumn{BoundColumn::SrcId{}};
      KV_ASSIGN_OR_RETURN(ColumnReader reader,
                          ColumnReader::bind(payload_table(graph.repo.node_payloads()), column.name));
      return BoundColumn{BoundColumn::Src{std::move(reader)}};
    }
    case RefKind::Dest: {
      if (column.name == "id") return BoundColumn{BoundColumn::DestId{}};
      KV_ASSIGN_OR_RETURN(ColumnReader reader,
                          ColumnReader::bind(payload_table(graph.repo.node_payloads()), column.name));
      return BoundColumn{BoundColumn::Dest{std::move(reader)}};
    }
    case RefKind::Edge: {
      if (column.name == "id") return BoundColumn{BoundColumn::EdgeId{}};
      if (column.name == "src") return BoundColumn{BoundColumn::SrcId{}};
      if (column.name == "dest") return BoundColumn{BoundColumn::DestId{}};
      KV_ASSIGN_OR_RETURN(ColumnReader reader,
                          ColumnReader::bind(payload_table(graph.repo.edge_payloads()), column.name));
      return BoundColumn{BoundColumn::Edge{std::move(reader)}};
    }
    case RefKind::State: {
      const std::optional<size_t> slot = slot_of(state_names, column.name);
      // An undefined state name is not a binding error; it gets its own alternative instead of a
      // slot.
      if (!slot.has_value()) return BoundColumn{BoundColumn::UnknownState{}};
      return BoundColumn{BoundColumn::State{*slot}};
    }
  }
  programming_error("internal error: entered unreachable code: column reference kind");
}

Result<BoundExpr> bind_expr(const graph::Graph& graph, std::span<const std::string> state_names,
                            Expr<ColumnRef> expr) {
  // The lambda refers to the graph and the names only during this call; the resulting tree holds
  // readers and slot numbers, not references to them.
  auto mapping = [&](ColumnRef&& column) { return bind_column(graph, state_names, std::move(column)); };
  return expr::try_map_column(std::move(expr), mapping);
}

// The order of the steps matters. A slot is an index into the final name list, so the names are
// complete before any expression is mapped, and compilation comes last because it takes the
// filled-in kernel. Initial names "depth", "cost" with next names "cost", "hops" give slots cost
// 0, depth 1, hops 2.
Result<BoundKernel> BoundKernel::bind(const graph::Graph& graph, DslKernel kernel) {
  // The state names: initial_state's, then next_state's; sorted byte-wise
  // (std::string orders by unsigned bytes), each once.
  std::vector<std::string> names;
  names.reserve(kernel.initial_state.size() + kernel.next_state.size());
  for (const NamedValue& entry : kernel.initial_state) names.push_back(entry.first);
  for (const NamedExpr& entry : kernel.next_state) names.push_back(entry.first);
  std::sort(names.begin(), names.end());
  // `unique` removes only adjacent repeats, so it depends on the sort before it.
  names.erase(std::unique(names.begin(), names.end()), names.end());

  BoundKernel bound;
  // The column mapping of `bind_column`, also noting every payload column
  // for prefetching.
  auto mapping = [&](ColumnRef&& column) -> Result<BoundColumn> {
    // Copied first because `column` is moved into `bind_column`, and a bound column no longer
    // carries its name.
    const std::string name = column.name;
    KV_ASSIGN_OR_RETURN(BoundColumn bound_column, bind_column(graph, names, std::move(column)));
    // The switch is on the bound kind, not the reference kind: a source "id" has become SrcId and
    // has no payload cell to note. For the three payload kinds, `bind_column` has already checked
    // the table pointer dereferenced here.
    switch (bound_column.kind()) {
      case BoundColumn::Kind::Src:
        bound.prefetch.note(*graph.repo.node_payloads(), name, CellPrefetch::Row::Src);
        break;
      case BoundColumn::Kind::Dest:
        bound.prefetch.note(*graph.repo.node_payloads(), name, CellPrefetch::Row::Dest);
        break;
      case BoundColumn::Kind::Edge:
        bound.prefetch.note(*graph.repo.edge_payloads(), name, CellPrefetch::Row::Edge);
        break;
      default:
        break;
    }
    return bound_column;
  };
  // Visit, then next_state in order, then stop: this sequence decides which error is reported when
  // several columns fail to bind.
  KV_ASSIGN_OR_RETURN(bound.visit, expr::try_map_column(std::move(kernel.visit), mapping));
  bound.next_state.reserve(kernel.next_state.size());
  for (NamedExpr& entry : kernel.next_state) {
    KV_ASSIGN_OR_RETURN(BoundExpr expr, expr::try_map_column(std::move(entry.second), mapping));
    // Only the expression was moved out of the entry, so its name is still intact. The lookup
    // finds it because `names` was collected from these same entries.
    const std::optional<size_t> slot = slot_of(names, entry.first);
    KV_CHECK(slot.has_value(), "next_state name without a slot");
    bound.next_state.emplace_back(*slot, std::move(expr));
  }
  KV_ASSIGN_OR_RETURN(bound.stop, expr::try_map_column(std::move(kernel.stop), mapping));

  // initial_state is sorted by name; a name only next_state defines starts
  // as Null.
  bound.initial_state.reserve(names.size());
  for (const std::string& name : names) {
    // With an initial "cost" of 0 and next names "cost" and "hops", the slots start as 0 and Null.
    const auto found =
        std::lower_bound(kernel.initial_state.begin(), kernel.initial_state.end(), name,
                         [](const NamedValue& entry, const std::string& key) { return entry.first < key; });
    if (found != kernel.initial_state.end() && found->first == name) {
      bound.initial_state.emplace_back(std::move(found->second));
    } else {
      bound.initial_state.emplace_back();
    }
  }
  // The names can be moved only now, as `mapping` and the loops above still read them.
  bound.state_names = std::move(names);
  bound.compiled = compiled::CompiledKernel::compile(graph, bound);
  return bound;
}

Result<BoundKernel::Verdict> BoundKernel::step(const graph::Graph& graph, const StateVec& state, uint32_t from,
                                               uint32_t to, uint32_t edge, StateVec& next) const {
  // The compiled form is set by `bind`; a kernel put together without it stops here.
  KV_CHECK(compiled != nullptr, "bound kernel without its compiled form");
  return compiled->step(graph, state, from, to, edge, next);
}

// A rejected edge returns before `next` is written, while an error further on can leave it partly
// updated.
Result<BoundKernel::Verdict> BoundKernel::reference_step(const graph::Graph& graph, const StateVec& state,
                                                         uint32_t from, uint32_t to, uint32_t edge,
                                                         StateVec& next) const {
  const eval::EvalCtx before{graph, state, nullptr, from, to, edge};
  KV_ASSIGN_OR_RETURN(const bool passes, eval::eval_condition(visit, before));
  if (!passes) return Verdict::Reject;

  // Every next_state expression reads the state before the edge.
  next = state;
  // Results go to `next` while `before` still refers to `state`, so the two must be distinct
  // objects. With a = 1 and b = 2, the entries a := b and b := a give a = 2 and b = 1; with a
  // shared object, b would read the new a and stay 2. Slots without an entry keep the copied
  // value.
  for (const auto& [slot, expr] : next_state) {
    KV_ASSIGN_OR_RETURN(Value value, eval::eval(expr, before));
    KV_CHECK(slot < next.size(), "state slot " + std::to_string(slot) + " outside a state of " +
                                     std::to_string(next.size()) + " slots");
    next.set(slot, StateValue(std::move(value)));
  }

  // stop reads the state after the edge.
  const eval::EvalCtx after{graph, next, nullptr, from, to, edge};
  // `next` is complete by now, so a Stop hands back the new state just as a Continue does. If an
  // edge raises hops from 2 to 3, a stop condition of hops >= 3 already holds on that edge.
  KV_ASSIGN_OR_RETURN(const bool stops, eval::eval_condition(stop, after));
  return stops ? Verdict::Stop : Verdict::Continue;
}

}  // namespace korvane::dsl::bind
