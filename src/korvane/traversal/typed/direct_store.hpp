// `DirectStore<Store>`: a graph store that forwards every operation to a store
// of the concrete, final type `Store` (the eager or the Parquet-backed store).
//
// A typed kernel reads its records through the `GraphStore` of its
// `TypedEdgeCtx`, a call through the dispatch table. A search adapter holds a
// `DirectStore` as a member object and hands that to the context: the dynamic
// type of a member object is known to the compiler, and `Store` is final, so
// once the kernel's transition is inlined into the search its store calls are
// bound directly to `Store`'s operations (and inlined in turn).
//
// It borrows the store, which must outlive it. Thread safety: as `Store`.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <type_traits>

#include "korvane/error.hpp"
#include "korvane/graph/typed/graph_store.hpp"

namespace korvane::traversal::typed {

template <class Store>
class DirectStore final : public native::GraphStore<typename Store::NodeRecord, typename Store::EdgeRecord> {
 public:
  using N = typename Store::NodeRecord;
  using E = typename Store::EdgeRecord;
  static_assert(std::is_final_v<Store>, "calls through a final store type are bound directly");

  explicit DirectStore(const Store& store) : store_(store) {}

  Result<std::optional<uint32_t>> resolve_node(native::GraphId id) const override { return store_.resolve_node(id); }
  Result<std::optional<native::GraphId>> external_node(uint32_t node) const override {
    return store_.external_node(node);
  }
  Result<std::optional<native::GraphId>> external_edge(uint32_t edge) const override {
    return store_.external_edge(edge);
  }
  std::optional<uint64_t> dense_node_count() const override { return store_.dense_node_count(); }
  Result<std::span<const native::OutgoingEdge>> outgoing(uint32_t node) const override {
    return store_.outgoing(node);
  }
  Status prefetch_outgoing(std::span<const uint32_t> nodes) const override { return store_.prefetch_outgoing(nodes); }
  Result<std::reference_wrapper<const N>> node(uint32_t node) const override { return store_.node(node); }
  Result<std::reference_wrapper<const E>> edge(uint32_t edge) const override { return store_.edge(edge); }

 private:
  const Store& store_;
};

}  // namespace korvane::traversal::typed
