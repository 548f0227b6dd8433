// `SearchStats`: the fifteen counters that every search keeps.
//
// All counters start at zero. Each cursor, parallel worker and parallel chunk
// owns its own record; where several are brought together (`add`), every
// counter is summed except `max_depth`, which takes the larger value.
//
// Thread safety: a plain value, copied freely; a copy does not follow later
// changes of its source. One record is changed by one thread at a time.
#pragma once

#include <algorithm>
#include <cstdint>

namespace korvane::traversal {

struct SearchStats {
  uint64_t start_nodes = 0;                  // start nodes whose root entry was made
  uint64_t path_entries = 0;                 // arena entries made: roots and accepted edges
  uint64_t evaluated_edges = 0;              // edges handed to the kernel
  uint64_t parallel_edges = 0;               // evaluated edges evaluated by parallel work
  uint64_t accepted_edges = 0;               // evaluated edges that continued or stopped a path
  uint64_t rejected_edges = 0;               // evaluated edges the kernel rejected
  uint64_t skipped_revisits = 0;             // edges not evaluated because of the visit cap
  uint64_t stopped_paths = 0;                // emitted paths
  uint64_t max_depth = 0;                    // deepest accepted entry (a maximum, not a sum)
  uint64_t materialized_node_payloads = 0;   // lazy typed runs only (the six below too)
  uint64_t materialized_edge_payloads = 0;
  uint64_t lazy_payload_read_calls = 0;
  uint64_t lazy_payload_requested_rows = 0;
  uint64_t lazy_payload_selected_rows = 0;
  uint64_t lazy_payload_row_groups = 0;

  // Adds `other` in: counters summed, `max_depth` the maximum.
  void add(const SearchStats& other) {
    start_nodes += other.start_nodes;
    path_entries += other.path_entries;
    evaluated_edges += other.evaluated_edges;
    parallel_edges += other.parallel_edges;
    accepted_edges += other.accepted_edges;
    rejected_edges += other.rejected_edges;
    skipped_revisits += other.skipped_revisits;
    stopped_paths += other.stopped_paths;
    max_depth = std::max(max_depth, other.max_depth);
    materialized_node_payloads += other.materialized_node_payloads;
    materialized_edge_payloads += other.materialized_edge_payloads;
    lazy_payload_read_calls += other.lazy_payload_read_calls;
    lazy_payload_requested_rows += other.lazy_payload_requested_rows;
    lazy_payload_selected_rows += other.lazy_payload_selected_rows;
    lazy_payload_row_groups += other.lazy_payload_row_groups;
  }

  friend bool operator==(const SearchStats&, const SearchStats&) = default;
};

}  // namespace korvane::traversal
