// The bound expression kernel as a kernel of the search engine.
//
// `dsl::BoundKernel` answers an edge with a transition over the engine's
// edge context; the expression layer below the engine cannot name the
// engine's `Transition`, so this header tells it which one belongs to
// `EdgeCtx`. Include it wherever a `BoundKernel` is handed to the engine.
#pragma once

#include "korvane/dsl/bind.hpp"
#include "korvane/dsl/kernel.hpp"
#include "korvane/traversal/kernel.hpp"
#include "korvane/traversal/transition.hpp"

namespace korvane::dsl::bind {

template <class S>
struct TransitionFor<traversal::kernel::EdgeCtx<S>> {
  using type = traversal::kernel::Transition<S>;
};

}  // namespace korvane::dsl::bind

namespace korvane::traversal::kernel {

static_assert(Kernel<dsl::BoundKernel>, "the bound expression kernel is an engine kernel over StateVec");

}  // namespace korvane::traversal::kernel
