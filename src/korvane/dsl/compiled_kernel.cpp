// Compiling a bound kernel and its typed transition (see compiled_kernel.hpp).
#include "korvane/dsl/compiled_kernel.hpp"

#include <algorithm>
#include <string>

#include "korvane/dsl/eval.hpp"

namespace korvane::dsl::compiled {

namespace {

// A decided value as a condition: 0 (false, also for Null), 1 (true), or
// -1 when it is no condition (the general evaluator then reports it).
int condition_of(PlainValue value) {
  if (value.is_bool()) return value.bool_value() ? 1 : 0;
  return value.is_null() ? 0 : -1;
}

// The fallbacks, out of the way of the typed path.

[[gnu::noinline]] Result<bool> general_condition(const BoundExpr& tree, const Frame& frame) {
  const eval::EvalCtx ctx{frame.graph, frame.state, nullptr, frame.src_row(), frame.dst_row(), frame.edge_row()};
  return eval::eval_condition(tree, ctx);
}

[[gnu::noinline]] Status general_next_state(const BoundExpr& tree, const Frame& frame, size_t slot, StateVec& next) {
  const eval::EvalCtx ctx{frame.graph, frame.state, nullptr, frame.src_row(), frame.dst_row(), frame.edge_row()};
  KV_ASSIGN_OR_RETURN(Value value, eval::eval(tree, ctx));
  next.set(slot, StateValue(std::move(value)));
  return ok_status();
}

}  // namespace

std::shared_ptr<const CompiledKernel> CompiledKernel::compile(const graph::Graph& graph, const BoundKernel& kernel) {
  // Built in place: the programs point into the trees held by the object.
  std::shared_ptr<CompiledKernel> compiled(new CompiledKernel());
  compiled->visit_tree_ = kernel.visit;
  compiled->next_trees_ = kernel.next_state;
  compiled->stop_tree_ = kernel.stop;

  // Slots that start as strings, lists or structs, then those that a
  // next_state expression usually sets to one, until nothing changes.
  std::vector<bool> not_plain(kernel.state_names.size(), false);
  for (size_t slot = 0; slot < kernel.initial_state.size() && slot < not_plain.size(); ++slot) {
    not_plain[slot] = !kernel.initial_state[slot].is_plain();
  }
  while (true) {
    ProgramBuilder builder(graph, not_plain);
    compiled->visit_ = builder.add(compiled->visit_tree_);
    compiled->next_.clear();
    bool changed = false;
    for (const auto& [slot, tree] : compiled->next_trees_) {
      const ProgramBuilder::Root root = builder.add(tree);
      compiled->next_.push_back(NextState{slot, &tree, root});
      if (root.not_plain && slot < not_plain.size() && !not_plain[slot]) {
        not_plain[slot] = true;
        changed = true;
      }
    }
    if (!changed) {
      compiled->before_ = std::move(builder).finish(true);
      break;
    }
  }
  ProgramBuilder after(graph, not_plain);
  compiled->stop_ = after.add(compiled->stop_tree_);
  compiled->after_ = std::move(after).finish(false);

  compiled->all_typed_ = !compiled->visit_.general && !compiled->stop_.general;
  for (const NextState& entry : compiled->next_) {
    compiled->all_typed_ = compiled->all_typed_ && !entry.root.general;
    compiled->max_next_slot_ = std::max(compiled->max_next_slot_, entry.slot);
  }
  return compiled;
}

Result<CompiledKernel::Verdict> CompiledKernel::step(const graph::Graph& graph, const StateVec& state, uint32_t from,
                                                     uint32_t to, uint32_t edge, StateVec& next) const {
  if (!all_typed_ || !state.all_plain() || state.size() <= max_next_slot_) {
    return mixed_step(graph, state, from, to, edge, next);
  }
  // Every expression typed and every slot plain. Anything the typed code
  // leaves undecided starts the transition over in `mixed_step`, which
  // writes `next` afresh (evaluation is pure: it reaches the same values,
  // or reports the error).
  Memo memo;
  Frame before{graph, state, {from, to, edge}, &memo};
  const int passes = condition_of(before_.run(visit_.index, before));
  if (passes == 0) return Verdict::Reject;
  if (passes < 0) return mixed_step(graph, state, from, to, edge, next);
  next.assign_plain(state);
  for (const NextState& entry : next_) {
    const PlainValue value = before_.run(entry.root.index, before);
    if (!value.decided()) return mixed_step(graph, state, from, to, edge, next);
    next.set_plain(entry.slot, value.to_value());
  }
  Frame after{graph, next, {from, to, edge}, nullptr};
  const int stops = condition_of(after_.run(stop_.index, after));
  if (stops < 0) return mixed_step(graph, state, from, to, edge, next);
  return stops == 1 ? Verdict::Stop : Verdict::Continue;
}

Result<CompiledKernel::Verdict> CompiledKernel::mixed_step(const graph::Graph& graph, const StateVec& state,
                                                           uint32_t from, uint32_t to, uint32_t edge,
                                                           StateVec& next) const {
  Memo memo;
  Frame before{graph, state, {from, to, edge}, &memo};
  int passes = visit_.general ? -1 : condition_of(before_.run(visit_.index, before));
  if (passes < 0) {
    KV_ASSIGN_OR_RETURN(const bool general, general_condition(visit_tree_, before));
    passes = general ? 1 : 0;
  }
  if (passes == 0) return Verdict::Reject;

  // Every next_state expression reads the state before the edge.
  next = state;
  for (const NextState& entry : next_) {
    KV_CHECK(entry.slot < next.size(), "state slot " + std::to_string(entry.slot) + " outside a state of " +
                                           std::to_string(next.size()) + " slots");
    const PlainValue value = entry.root.general ? PlainValue::undecided() : before_.run(entry.root.index, before);
    if (value.decided()) {
      next.set_plain(entry.slot, value.to_value());
    } else {
      KV_TRY(general_next_state(*entry.tree, before, entry.slot, next));
    }
  }

  // stop reads the state after the edge.
  Frame after{graph, next, {from, to, edge}, nullptr};
  int stops = stop_.general ? -1 : condition_of(after_.run(stop_.index, after));
  if (stops < 0) {
    KV_ASSIGN_OR_RETURN(const bool general, general_condition(stop_tree_, after));
    stops = general ? 1 : 0;
  }
  return stops == 1 ? Verdict::Stop : Verdict::Continue;
}

}  // namespace korvane::dsl::compiled
