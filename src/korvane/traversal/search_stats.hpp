// `SearchStats`: the fifteen counters that every search keeps.
//
// The counters are listed once, in `KORVANE_SEARCH_COUNTERS`; the record's
// fields, `add` and the table `SEARCH_COUNTERS` (name, member, how two
// records combine) are generated from that list, and so are the Python
// getters of `_korvane.SearchStats`.
//
// All counters start at zero. Each cursor, parallel worker and parallel chunk
// owns its own record; where several are brought together (`add`), every
// counter is summed except `max_depth`, which takes the larger value.
//
// Thread safety: a plain value, copied freely; a copy does not follow later
// changes of its source. One record is changed by one thread at a time.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <string_view>

namespace korvane::traversal {

// How the counters of two records combine.
enum class CounterMerge : uint8_t { Sum, Max };

// X(name, merge), in the counters' fixed order. Names must stay literal
// identifiers: they are the fields' names and the Python attributes' names.
#define KORVANE_SEARCH_COUNTERS(X)                                                                  \
  X(start_nodes, Sum)                 /* start nodes whose root entry was made */                   \
  X(path_entries, Sum)                /* arena entries made: roots and accepted edges */            \
  X(evaluated_edges, Sum)             /* edges handed to the kernel */                              \
  X(parallel_edges, Sum)              /* evaluated edges evaluated by parallel work */              \
  X(accepted_edges, Sum)              /* evaluated edges that continued or stopped a path */        \
  X(rejected_edges, Sum)              /* evaluated edges the kernel rejected */                     \
  X(skipped_revisits, Sum)            /* edges not evaluated because of the visit cap */            \
  X(stopped_paths, Sum)               /* emitted paths */                                           \
  X(max_depth, Max)                   /* deepest accepted entry (a maximum, not a sum) */           \
  X(materialized_node_payloads, Sum)  /* lazy typed runs only (the six counters from here) */       \
  X(materialized_edge_payloads, Sum)                                                                \
  X(lazy_payload_read_calls, Sum)                                                                   \
  X(lazy_payload_requested_rows, Sum)                                                               \
  X(lazy_payload_selected_rows, Sum)                                                                \
  X(lazy_payload_row_groups, Sum)

struct SearchStats {
#define KORVANE_COUNTER_FIELD(name, merge) uint64_t name = 0;
  KORVANE_SEARCH_COUNTERS(KORVANE_COUNTER_FIELD)
#undef KORVANE_COUNTER_FIELD

  // Adds `other` in: counters summed, `max_depth` the maximum.
  void add(const SearchStats& other);

  friend bool operator==(const SearchStats&, const SearchStats&) = default;
};

// One counter: its name, its member, and how two records combine.
struct SearchCounter {
  std::string_view name;
  uint64_t SearchStats::*member;
  CounterMerge merge;
};

inline constexpr std::array SEARCH_COUNTERS = {
#define KORVANE_COUNTER_ENTRY(name, merge) SearchCounter{#name, &SearchStats::name, CounterMerge::merge},
    KORVANE_SEARCH_COUNTERS(KORVANE_COUNTER_ENTRY)
#undef KORVANE_COUNTER_ENTRY
};

inline void SearchStats::add(const SearchStats& other) {
#define KORVANE_COUNTER_ADD(name, merge)                                        \
  if constexpr (CounterMerge::merge == CounterMerge::Max) {                             \
    name = std::max(name, other.name);                                                   \
  } else {                                                                               \
    name += other.name;                                                                  \
  }
  KORVANE_SEARCH_COUNTERS(KORVANE_COUNTER_ADD)
#undef KORVANE_COUNTER_ADD
}

}  // namespace korvane::traversal
