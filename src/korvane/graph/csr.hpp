// The outgoing adjacency in compressed sparse row form, built by a stable
// counting sort of the edges by source node: node v's slots list its outgoing
// edges in edges-table row order.
#pragma once

#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "korvane/error.hpp"

namespace korvane::graph::csr {

struct Csr {
  std::vector<uint32_t> offsets;   // node_count + 1 entries
  std::vector<uint32_t> edge_ids;  // internal edge of each slot
  std::vector<uint32_t> targets;   // target node of each slot
};

using EdgePair = std::pair<uint32_t, uint32_t>;  // (source, destination)

// Fails with "too many edges for u32 CSR offsets ({} > {})" for more than
// 4294967295 pairs, before reading or allocating anything.
Result<Csr> build_csr(size_t node_count, std::span<const EdgePair> pairs);

}  // namespace korvane::graph::csr
