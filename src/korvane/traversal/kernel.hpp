// The kernel protocol of the search engine.
//
// - `Kernel`: anything with `Result<Transition<S>> transition(const EdgeCtx<S>&)
//   const` and a `State` type S. Kernels are combined with the engine
//   statically (no virtual call per edge); a kernel is read-only during a
//   search and may be called from several pool threads at once, each call
//   with its own context.
//   A kernel may also offer `void touch(uint32_t from, uint32_t to,
//   uint32_t edge) const`: a cache hint for the payload cells its transition
//   reads for that edge (prefetches only; it must read nothing and cannot
//   fail). The serial walks call it a few edges ahead of the transition.
//   Declare it [[gnu::always_inline]]: a call to a function that only
//   prefetches counts, for the optimiser, as a call without effect, and is
//   dropped.
// - `EdgeCtx`: the context of one `transition` call (graph, the state of the
//   path the edge leaves, the worker's payload column cache, source, target
//   and edge rows). It lives only for that call.
// - `PayloadCache`: the column readers one search worker has asked for, bound
//   once by name and kept. It is filled through the read-only reference that
//   `EdgeCtx` carries (interior mutability with a borrow flag, like a
//   single-threaded cell): lookups take a shared borrow, insertions an
//   exclusive one, and a conflict is a programming error.
// - `as_u64`: one value as an optional u64, for kernels that read integer
//   payloads (`EdgeCtx::edge_u64`).
//
// Thread safety: a PayloadCache is confined to one thread (no lock); every
// worker cursor and every parallel chunk owns its own. Readers handed out are
// copies that share the column's data and stay valid while the graph lives.
#pragma once

#include <concepts>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <absl/container/node_hash_map.h>

#include "korvane/borrow_tracker.hpp"
#include "korvane/dsl/arrow_value.hpp"
#include "korvane/dsl/value.hpp"
#include "korvane/error.hpp"
#include "korvane/graph/graph.hpp"
#include "korvane/traversal/transition.hpp"

namespace korvane::traversal::kernel {

using dsl::arrow_value::ColumnReader;

class PayloadCache {
 public:
  // Which payload table a column belongs to.
  enum class Side : uint8_t { Node, Edge };

  PayloadCache() = default;
  PayloadCache(const PayloadCache&) = delete;
  PayloadCache& operator=(const PayloadCache&) = delete;
  PayloadCache(PayloadCache&&) noexcept = default;
  PayloadCache& operator=(PayloadCache&&) noexcept = default;

  // The reader of column `name` of `table` on `side`: a copy of the stored
  // one, or of a new one bound with ColumnReader::bind and stored. A binding
  // error is returned unchanged and nothing is stored.
  Result<ColumnReader> reader(Side side, const arrow::RecordBatch& table, std::string_view name) const;

  // As `reader`, but the stored reader itself, without a copy (copying a
  // reader touches the column's shared reference count, which pool threads
  // reading the same column would contend on). Valid while the cache lives.
  Result<const ColumnReader*> stored_reader(Side side, const arrow::RecordBatch& table,
                                            std::string_view name) const;

  // Number of readers bound on a side (for tests and diagnostics).
  size_t size(Side side) const;

 private:
  // Node-based, so a stored reader never moves.
  using ReaderMap = absl::node_hash_map<std::string, ColumnReader>;

  // A map with its borrows: lookups shared, insertions exclusive.
  struct Cell {
    ReaderMap map;
    BorrowTracker borrows;
  };

  Cell& cell(Side side) const { return side == Side::Node ? node_readers_ : edge_readers_; }

  mutable Cell node_readers_;
  mutable Cell edge_readers_;
};

template <class S>
struct EdgeCtx {
  const graph::Graph& graph;
  const S& state;
  const PayloadCache& payloads;
  uint32_t from;
  uint32_t to;
  uint32_t edge;

  // The cell of edge payload column `name` at this context's edge row, as an
  // optional u64 (`as_u64`). Binding and reading errors are passed on.
  Result<std::optional<uint64_t>> edge_u64(std::string_view name) const;
};

// Null -> none; I64 >= 0, U64 and integral finite F64 in [0, 2^64) -> the
// integer; otherwise "cannot read negative value {} as u64",
// "cannot read f64 {} as u64 without loss" or
// "expected an integer value, got {:?}".
Result<std::optional<uint64_t>> as_u64(dsl::Value value);

// The row `edge` of edge payload column `name`, read through `payloads`.
Result<std::optional<uint64_t>> read_edge_u64(const graph::Graph& graph, const PayloadCache& payloads,
                                              uint32_t edge, std::string_view name);

template <class S>
Result<std::optional<uint64_t>> EdgeCtx<S>::edge_u64(std::string_view name) const {
  return read_edge_u64(graph, payloads, edge, name);
}

template <class K>
concept Kernel = requires { typename K::State; } &&
                 requires(const K& kernel, const EdgeCtx<typename K::State>& ctx) {
                   { kernel.transition(ctx) } -> std::same_as<Result<Transition<typename K::State>>>;
                 };

// The initial state of every root: `kernel.initial_state()` when the kernel
// offers that operation, its `initial_state` member when it holds one, and a
// value-initialised state otherwise. Serves every kernel with a `State` type
// (expression, legacy native and typed native kernels).
template <class K>
  requires requires { typename K::State; }
typename K::State initial_state_of(const K& kernel) {
  using S = typename K::State;
  if constexpr (requires { { kernel.initial_state() } -> std::convertible_to<S>; }) {
    return kernel.initial_state();
  } else if constexpr (requires { { kernel.initial_state } -> std::convertible_to<const S&>; }) {
    return kernel.initial_state;
  } else {
    return S{};
  }
}

}  // namespace korvane::traversal::kernel
