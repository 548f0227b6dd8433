// The reverse adjacency (incoming CSR) and the degree vectors.
//
// The reverse adjacency is a stable counting sort of the outgoing slots by
// target: walking the sources in ascending order and each source's slots in
// order lists every node's predecessors in ascending source order, parallel
// edges side by side. Large graphs run it in chunks of consecutive source
// nodes on the worker pool (see counting_sort.hpp); the layout is the same.
#include <algorithm>

#include "korvane/graph/counting_sort.hpp"
#include "korvane/graph/repo.hpp"

namespace korvane::graph::repo {

namespace {

constexpr const char* kOutOfRange = "edge target outside the graph";

void place_serial(size_t node_count, const std::vector<uint32_t>& offsets, const std::vector<uint32_t>& targets,
                  IncomingCsr& incoming) {
  incoming.offsets.assign(node_count + 1, 0);
  uint32_t* in_offsets = incoming.offsets.data();
  for (const uint32_t target : targets) {
    KV_CHECK(target < node_count, kOutOfRange);
    ++in_offsets[target + 1];
  }
  for (size_t node = 1; node <= node_count; ++node) {
    in_offsets[node] += in_offsets[node - 1];
  }
  std::vector<uint32_t> cursor(incoming.offsets.begin(), incoming.offsets.end() - 1);
  uint32_t* sources = incoming.sources.data();
  const uint32_t* out_targets = targets.data();
  for (size_t node = 0; node < node_count; ++node) {
    for (uint32_t slot = offsets[node]; slot < offsets[node + 1]; ++slot) {
      sources[cursor[out_targets[slot]]++] = static_cast<uint32_t>(node);
    }
  }
}

void place_parallel(size_t node_count, const std::vector<uint32_t>& offsets, const std::vector<uint32_t>& targets,
                    size_t chunks, IncomingCsr& incoming) {
  // Chunks of consecutive source nodes holding about equal numbers of slots.
  const size_t slot_count = targets.size();
  std::vector<size_t> first_node(chunks + 1);
  for (size_t chunk = 0; chunk <= chunks; ++chunk) {
    const auto slot = static_cast<uint32_t>(slot_count * chunk / chunks);
    first_node[chunk] = chunk == chunks ? node_count
                                        : static_cast<size_t>(std::lower_bound(offsets.begin(), offsets.end() - 1, slot) -
                                                              offsets.begin());
  }
  const auto bound = [&](size_t chunk) { return first_node[chunk]; };
  const uint32_t* out_offsets = offsets.data();
  const uint32_t* out_targets = targets.data();
  counting_sort::ChunkedCursors cursors(chunks, node_count);
  std::atomic<bool> out_of_range{false};
  counting_sort::for_each_chunk(chunks, bound, [&](size_t chunk, size_t begin, size_t end) {
    uint32_t* counts = cursors.row(chunk);
    std::fill(counts, counts + node_count, 0);
    for (uint32_t slot = out_offsets[begin]; slot < out_offsets[end]; ++slot) {
      const uint32_t target = out_targets[slot];
      if (target >= node_count) [[unlikely]] {
        out_of_range.store(true);
        return;
      }
      ++counts[target];
    }
  });
  KV_CHECK(!out_of_range.load(), kOutOfRange);
  cursors.to_cursors(incoming.offsets);
  uint32_t* sources = incoming.sources.data();
  counting_sort::for_each_chunk(chunks, bound, [&](size_t chunk, size_t begin, size_t end) {
    uint32_t* cursor = cursors.row(chunk);
    for (size_t node = begin; node < end; ++node) {
      for (uint32_t slot = out_offsets[node]; slot < out_offsets[node + 1]; ++slot) {
        sources[cursor[out_targets[slot]]++] = static_cast<uint32_t>(node);
      }
    }
  });
}

}  // namespace

IncomingCsr build_incoming_csr(size_t node_count, const std::vector<uint32_t>& offsets,
                               const std::vector<uint32_t>& targets) {
  KV_CHECK(offsets.size() == node_count + 1 && offsets.back() == targets.size(),
           "outgoing offsets must have node_count + 1 entries");
  IncomingCsr incoming;
  incoming.sources.resize(targets.size());
  const size_t chunks = counting_sort::chunk_count(targets.size(), node_count);
  if (chunks == 1) {
    place_serial(node_count, offsets, targets, incoming);
  } else {
    place_parallel(node_count, offsets, targets, chunks, incoming);
  }
  return incoming;
}

std::vector<uint64_t> degrees_from_offsets(const std::vector<uint32_t>& offsets) {
  if (offsets.empty()) return {};
  std::vector<uint64_t> degrees(offsets.size() - 1);
  for (size_t node = 0; node + 1 < offsets.size(); ++node) {
    degrees[node] = offsets[node + 1] - offsets[node];
  }
  return degrees;
}

}  // namespace korvane::graph::repo
