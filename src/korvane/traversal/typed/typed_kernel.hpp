// The interface of typed native kernels: kernels that read decoded payload
// records through a graph store instead of Arrow columns.
//
// - `TypedEdgeCtx<N, E, S>`: the context of one `transition` call: the
//   search's store (as a `GraphStore<N, E>`, through dynamic dispatch), the
//   state of the path the edge leaves, and the source, target and edge rows.
//   It lives only for that call.
// - `TypedKernel`: a kernel type K naming `NodeRecord` (N) and `EdgeRecord`
//   (E), both `DecodePayload` types, and `State` (a copyable value that the
//   state encoder can describe), with
//     Result<Transition<State>> transition(const TypedEdgeCtx<N, E, State>&) const;
//     std::vector<PayloadField> edge_fields() const;  // the edge columns E decodes from
//   Typed kernels read no node columns. The initial state of every root is
//   `initial_state()` when the kernel offers it, else a value-initialised
//   State (`kernel::initial_state_of`).
// - `TypedKernelAdapter<K>`: the kernel as the search engine drives it.
//
// Thread safety: kernels are immutable during a search. Typed searches run
// on one thread (the serial cursor), but a kernel must not rely on that.
#pragma once

#include <concepts>
#include <cstdint>
#include <utility>
#include <vector>

#include "korvane/error.hpp"
#include "korvane/graph/typed/arrow_row.hpp"
#include "korvane/graph/typed/graph_store.hpp"
#include "korvane/graph/typed/payload_field.hpp"
#include "korvane/traversal/kernel.hpp"
#include "korvane/traversal/state_encoder/object.hpp"
#include "korvane/traversal/transition.hpp"

namespace korvane::traversal::typed {

using kernel::Transition;

template <class N, class E, class S>
struct TypedEdgeCtx {
  const native::GraphStore<N, E>& store;
  const S& state;
  uint32_t from;
  uint32_t to;
  uint32_t edge;
};

template <class K>
concept TypedKernel =
    requires {
      typename K::NodeRecord;
      typename K::EdgeRecord;
      typename K::State;
    } && DecodePayload<typename K::NodeRecord> && DecodePayload<typename K::EdgeRecord> &&
    std::copy_constructible<K> && std::copy_constructible<typename K::State> &&
    state_encoder::Describable<typename K::State> &&
    requires(const K& typed_kernel,
             const TypedEdgeCtx<typename K::NodeRecord, typename K::EdgeRecord, typename K::State>& ctx) {
      { typed_kernel.transition(ctx) } -> std::same_as<Result<Transition<typename K::State>>>;
      { typed_kernel.edge_fields() } -> std::same_as<std::vector<PayloadField>>;
    };

template <TypedKernel K>
struct TypedKernelAdapter {
  using NodeRecord = typename K::NodeRecord;
  using EdgeRecord = typename K::EdgeRecord;
  using State = typename K::State;
  using Ctx = TypedEdgeCtx<NodeRecord, EdgeRecord, State>;

  K kernel;

  State initial_state() const { return traversal::kernel::initial_state_of(kernel); }
  [[gnu::always_inline]] Result<Transition<State>> transition(const Ctx& ctx) const { return kernel.transition(ctx); }
  std::vector<PayloadField> edge_fields() const { return kernel.edge_fields(); }
};

}  // namespace korvane::traversal::typed
