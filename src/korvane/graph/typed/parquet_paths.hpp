// `ParquetPaths`: the nodes file and the edges file of a graph stored as two
// Parquet files, exactly as the caller gave them (opened again by every lazy
// read, never normalised), and, once the graph's topology was read from
// them, what each file was then: a lazy store refuses a file that has changed
// since (see parquet_graph_store.hpp). Identities that are not set are not
// checked.
//
// A plain value; safe to copy between threads.
#pragma once

#include <optional>
#include <string>

#include "korvane/graph/typed/parquet_file_identity.hpp"

namespace korvane::traversal::typed {

struct ParquetPaths {
  std::string nodes;
  std::string edges;
  std::optional<ParquetFileIdentity> nodes_identity = std::nullopt;
  std::optional<ParquetFileIdentity> edges_identity = std::nullopt;
};

}  // namespace korvane::traversal::typed
