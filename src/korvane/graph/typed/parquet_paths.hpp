// `ParquetPaths`: the nodes file and the edges file of a graph stored as two
// Parquet files, exactly as the caller gave them (opened again by every lazy
// read, never normalised).
//
// A plain value; safe to copy between threads.
#pragma once

#include <string>

namespace korvane::traversal::typed {

struct ParquetPaths {
  std::string nodes;
  std::string edges;
};

}  // namespace korvane::traversal::typed
