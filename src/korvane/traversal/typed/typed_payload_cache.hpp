// `TypedPayloadCache`: the decoded payload records of one Python Graph
// object, kept across typed native searches so that repeated searches with
// the same kernel configuration decode the payload tables once.
//
// - `TypedCacheKey`: what decoded records depend on: the node and edge record
//   types and the payload fields read for each (typed kernels read no node
//   fields). Keys are equal when the types are the same and the field lists
//   equal element by element; the hash covers the same parts.
// - `DecodedPayloads<N, E>`: one record per node row and one per edge row,
//   shared (searches and streams keep them after they leave the cache).
// - `PayloadSlot<N, E>`: the cell of one key; empty until the first search
//   that needs the records fills it. The first filled value stays.
// - The cache: a hash map from key to slot, with the slot's type erased and
//   checked on every read ("typed payload cache stored an unexpected payload
//   type" on a mismatch), and a hash seeded anew whenever the cache is
//   emptied.
//
// `payload_slot` finds or creates a kernel's slot (nothing is decoded);
// `cached_payloads` fills a slot from a graph's payload tables on first use.
// Decoding runs outside the slot, so the slot is never locked during a
// decode: two first uses running at the same time may both decode, and one
// result stays. A failed decode stores nothing.
//
// Thread safety: the map is single-threaded: it is used on the Graph
// object's thread only (with the interpreter attached), when a typed search
// or stream is created; its lookups and insertions track their borrows at
// run time, and a conflict is a programming error. Slots and the decoded
// records they hand out are thread-safe and stay valid as long as someone
// holds them, also after the cache was emptied.
#pragma once

#include <cstdint>
#include <memory>
#include <typeindex>
#include <typeinfo>
#include <utility>
#include <vector>

#include <absl/container/flat_hash_map.h>
#include <absl/hash/hash.h>

#include "korvane/borrow_tracker.hpp"
#include "korvane/error.hpp"
#include "korvane/fill_once_slots.hpp"
#include "korvane/graph/graph.hpp"
#include "korvane/graph/typed/payload_field.hpp"
#include "korvane/graph/typed/record_batches.hpp"
#include "korvane/traversal/typed/typed_kernel.hpp"

namespace korvane::traversal::typed {

struct TypedCacheKey {
  std::type_index node_type;
  std::type_index edge_type;
  std::vector<PayloadField> node_fields;
  std::vector<PayloadField> edge_fields;

  friend bool operator==(const TypedCacheKey&, const TypedCacheKey&) = default;

  template <class H>
  friend H AbslHashValue(H state, const TypedCacheKey& key) {
    return H::combine(std::move(state), key.node_type.hash_code(), key.edge_type.hash_code(), key.node_fields,
                      key.edge_fields);
  }
};

template <class N, class E>
struct DecodedPayloads {
  std::shared_ptr<const std::vector<N>> nodes;  // one record per node row
  std::shared_ptr<const std::vector<E>> edges;  // one record per edge row
};

template <class N, class E>
using SharedPayloads = std::shared_ptr<const DecodedPayloads<N, E>>;

template <class N, class E>
class PayloadSlot {
 public:
  PayloadSlot() = default;
  PayloadSlot(const PayloadSlot&) = delete;
  PayloadSlot& operator=(const PayloadSlot&) = delete;

  // The stored records, or null while the slot is empty.
  SharedPayloads<N, E> get() const {
    const SharedPayloads<N, E>* stored = cell_.get(0);
    return stored != nullptr ? *stored : nullptr;
  }

  // Stores `decoded` unless the slot is already filled; returns what the
  // slot holds afterwards.
  SharedPayloads<N, E> fill(SharedPayloads<N, E> decoded) {
    cell_.try_fill(0, std::move(decoded));
    return cell_.wait(0);
  }

 private:
  FillOnceSlots<SharedPayloads<N, E>> cell_{1};
};

class TypedPayloadCache {
 public:
  TypedPayloadCache();
  TypedPayloadCache(TypedPayloadCache&&) noexcept = default;
  TypedPayloadCache& operator=(TypedPayloadCache&&) noexcept = default;

  // The entry of `key`, created empty (default-constructed) on first use.
  // "typed payload cache stored an unexpected payload type" when the key
  // holds an entry of another type.
  template <class Entry>
  Result<std::shared_ptr<Entry>> entry(TypedCacheKey key) const {
    {
      const auto lookup = borrows_.shared("typed payload cache already mutably borrowed");
      const auto found = entries_.find(key);
      if (found != entries_.end()) {
        if (found->second.type != std::type_index(typeid(Entry))) {
          return Error("typed payload cache stored an unexpected payload type");
        }
        return std::static_pointer_cast<Entry>(found->second.entry);
      }
    }
    auto created = std::make_shared<Entry>();
    const auto insertion = borrows_.exclusive("typed payload cache already borrowed");
    entries_.emplace(std::move(key), Erased{std::type_index(typeid(Entry)), created});
    return created;
  }

  // Drops every entry; the map starts anew with a fresh hash seed. Slots
  // already handed out stay valid.
  void clear();

  size_t size() const;

 private:
  struct Erased {
    std::type_index type;  // the entry's concrete type
    std::shared_ptr<void> entry;
  };

  struct SeededHash {
    uint64_t seed = 0;
    size_t operator()(const TypedCacheKey& key) const { return absl::HashOf(seed, key); }
  };

  using Map = absl::flat_hash_map<TypedCacheKey, Erased, SeededHash>;

  static Map fresh_map();

  mutable Map entries_;
  BorrowTracker borrows_;
};

// The key of typed kernel K: its record types, no node fields, its edge
// fields.
template <TypedKernel K>
TypedCacheKey cache_key(const K& kernel) {
  return TypedCacheKey{std::type_index(typeid(typename K::NodeRecord)),
                       std::type_index(typeid(typename K::EdgeRecord)), {}, kernel.edge_fields()};
}

template <TypedKernel K>
using SlotOf = PayloadSlot<typename K::NodeRecord, typename K::EdgeRecord>;

// The slot of `kernel`'s key, created empty on first use; nothing is decoded.
template <TypedKernel K>
Result<std::shared_ptr<SlotOf<K>>> payload_slot(const TypedPayloadCache& cache, const K& kernel) {
  return cache.entry<SlotOf<K>>(cache_key(kernel));
}

// The records of `slot`, decoded from `graph`'s payload tables and stored on
// first use: the node records from a batch without columns (one per node
// row), the edge records from the edge table projected to the kernel's edge
// fields. Projection and decoding errors are returned and nothing is stored.
template <TypedKernel K>
Result<SharedPayloads<typename K::NodeRecord, typename K::EdgeRecord>> cached_payloads(SlotOf<K>& slot,
                                                                                      const graph::Graph& graph,
                                                                                      const K& kernel) {
  using N = typename K::NodeRecord;
  using E = typename K::EdgeRecord;
  if (SharedPayloads<N, E> stored = slot.get()) return stored;
  KV_ASSIGN_OR_RETURN(BatchPtr node_batch,
                      empty_batch(static_cast<uint64_t>(graph.repo.node_payloads()->num_rows())));
  KV_ASSIGN_OR_RETURN(BatchPtr edge_batch, project_batch(graph.repo.edge_payloads(), kernel.edge_fields()));
  KV_ASSIGN_OR_RETURN(std::vector<N> nodes, decode_all<N>(*node_batch));
  KV_ASSIGN_OR_RETURN(std::vector<E> edges, decode_all<E>(*edge_batch));
  auto decoded = std::make_shared<const DecodedPayloads<N, E>>(
      DecodedPayloads<N, E>{std::make_shared<const std::vector<N>>(std::move(nodes)),
                            std::make_shared<const std::vector<E>>(std::move(edges))});
  return slot.fill(std::move(decoded));
}

}  // namespace korvane::traversal::typed
