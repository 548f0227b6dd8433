// Outgoing adjacency by a stable two-pass counting sort of the edge pairs by
// source node: pass one counts each source's edges, a running sum turns the
// counts into offsets, pass two places each edge at its source's write
// cursor in edge-row order. Large inputs run both passes in consecutive
// chunks on the worker pool (see counting_sort.hpp); the layout is the same.
#include "korvane/graph/csr.hpp"

#include <atomic>
#include <string>

#include "korvane/graph/counting_sort.hpp"
#include "korvane/graph/message.hpp"

namespace korvane::graph::csr {

namespace {

constexpr uint64_t kMaxEdges = 4294967295ULL;
constexpr const char* kOutOfRange = "edge pair names a node outside the graph";

void count_and_place_serial(size_t node_count, std::span<const EdgePair> pairs, Csr& csr) {
  csr.offsets.assign(node_count + 1, 0);
  uint32_t* offsets = csr.offsets.data();
  for (const auto& [source, destination] : pairs) {
    KV_CHECK(source < node_count && destination < node_count, kOutOfRange);
    ++offsets[source + 1];
  }
  for (size_t node = 1; node <= node_count; ++node) {
    offsets[node] += offsets[node - 1];
  }
  std::vector<uint32_t> cursor(csr.offsets.begin(), csr.offsets.end() - 1);
  uint32_t* edge_ids = csr.edge_ids.data();
  uint32_t* targets = csr.targets.data();
  for (size_t edge = 0; edge < pairs.size(); ++edge) {
    const auto [source, destination] = pairs[edge];
    const uint32_t slot = cursor[source]++;
    edge_ids[slot] = static_cast<uint32_t>(edge);
    targets[slot] = destination;
  }
}

void count_and_place_parallel(size_t node_count, std::span<const EdgePair> pairs, size_t chunks, Csr& csr) {
  const size_t edge_count = pairs.size();
  const auto bound = [&](size_t chunk) { return edge_count * chunk / chunks; };
  counting_sort::ChunkedCursors cursors(chunks, node_count);
  std::atomic<bool> out_of_range{false};
  counting_sort::for_each_chunk(chunks, bound, [&](size_t chunk, size_t begin, size_t end) {
    uint32_t* counts = cursors.row(chunk);
    std::fill(counts, counts + node_count, 0);
    for (size_t edge = begin; edge < end; ++edge) {
      const auto [source, destination] = pairs[edge];
      if (source >= node_count || destination >= node_count) [[unlikely]] {
        out_of_range.store(true);
        return;
      }
      ++counts[source];
    }
  });
  KV_CHECK(!out_of_range.load(), kOutOfRange);
  cursors.to_cursors(csr.offsets);
  uint32_t* edge_ids = csr.edge_ids.data();
  uint32_t* targets = csr.targets.data();
  counting_sort::for_each_chunk(chunks, bound, [&](size_t chunk, size_t begin, size_t end) {
    uint32_t* cursor = cursors.row(chunk);
    for (size_t edge = begin; edge < end; ++edge) {
      const auto [source, destination] = pairs[edge];
      const uint32_t slot = cursor[source]++;
      edge_ids[slot] = static_cast<uint32_t>(edge);
      targets[slot] = destination;
    }
  });
}

}  // namespace

Result<Csr> build_csr(size_t node_count, std::span<const EdgePair> pairs) {
  const size_t edge_count = pairs.size();
  if (edge_count > kMaxEdges) {
    return Error(message("too many edges for u32 CSR offsets (", std::to_string(edge_count), " > ",
                         std::to_string(kMaxEdges), ")"));
  }
  Csr csr;
  csr.edge_ids.resize(edge_count);
  csr.targets.resize(edge_count);
  const size_t chunks = counting_sort::chunk_count(edge_count, node_count);
  if (chunks == 1) {
    count_and_place_serial(node_count, pairs, csr);
  } else {
    count_and_place_parallel(node_count, pairs, chunks, csr);
  }
  return csr;
}

}  // namespace korvane::graph::csr
