// Shared helpers of the native-kernel tests: paths shown as compact texts,
// and draining a batch stream.
//
//   shown(path)   "1,2,7 | 10,20 | Struct([(\"spent\", U64(2))])" plus one
//                 " | state" per intermediate state
//   drain(s, n)   every batch of size n until the stream answers nothing
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "korvane/dsl/value.hpp"
#include "korvane/traversal/search_result.hpp"
#include "korvane/traversal/stream/native_batch_stream.hpp"

namespace korvane::traversal::testing {

template <class Id>
std::string joined(const std::vector<Id>& ids) {
  std::string out;
  for (const Id& id : ids) {
    if (!out.empty()) out += ',';
    out += id.display();
  }
  return out;
}

// "nodes | edges | state [| intermediate states]".
template <class Path>
std::string shown(const Path& path) {
  std::string out = joined(path.nodes) + " | " + joined(path.edges) + " | " + dsl::Value::structure(path.state).debug();
  if (path.intermediate_states.has_value()) {
    for (const NamedState& state : *path.intermediate_states) out += " | " + dsl::Value::structure(state).debug();
  }
  return out;
}

template <class Path>
std::vector<std::string> shown_all(const std::vector<Path>& paths) {
  std::vector<std::string> out;
  for (const Path& path : paths) out.push_back(shown(path));
  return out;
}

// Every batch of `size` until the stream answers nothing: the paths in order,
// the batch lengths and each batch's statistics (which must equal what
// `stats` reports right after the batch).
struct Drained {
  std::vector<std::string> paths;
  std::vector<size_t> lengths;
  std::vector<SearchStats> stats;
};

inline Drained drain(stream::NativeBatchStream& stream, uint64_t size) {
  Drained drained;
  while (true) {
    stream::BatchOutcome batch = stream.next_batch(size);
    EXPECT_TRUE(batch.ok()) << batch.error().to_string();
    if (!batch.ok() || !batch->has_value()) return drained;
    EXPECT_EQ((*batch)->stats, stream.stats());
    drained.lengths.push_back((*batch)->paths.size());
    drained.stats.push_back((*batch)->stats);
    for (const std::string& path : shown_all((*batch)->paths)) drained.paths.push_back(path);
  }
}

}  // namespace korvane::traversal::testing
