// Graph construction from Parquet files, eager and topology-only.
#include "korvane/graph/graph.hpp"
#include "korvane/graph/typed/parquet_tables.hpp"

namespace korvane::graph::graph {

Result<Graph> Graph::from_parquet(const korvane::traversal::typed::ParquetPaths& paths) {
  // A failed read returns before any graph construction starts.
  KV_ASSIGN_OR_RETURN(auto tables, korvane::traversal::typed::read_parquet_tables(paths));
  return from_tables(std::move(tables.first), std::move(tables.second));
}

Result<Graph> Graph::from_parquet_topology(korvane::traversal::typed::ParquetPaths& paths) {
  KV_ASSIGN_OR_RETURN(auto tables, korvane::traversal::typed::read_parquet_topology(paths));
  // Construction is the same as for the eager form, so the ID columns meet the same checks; first
  // holds the nodes and second the edges.
  return from_tables(std::move(tables.first), std::move(tables.second));
}

}  // namespace korvane::graph::graph
