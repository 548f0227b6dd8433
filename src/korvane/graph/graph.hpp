// `Graph`: the repository plus the classic unweighted graph algorithms
// (breadth-first and depth-first walks, reachable nodes, shortest path,
// weakly connected components) in a generic form over external IDs of either
// kind and a `_u64` form for u64-keyed graphs.
//
// Thread safety: every algorithm only reads the graph and allocates its own
// marks and queues; any number may run at once, also beside searches. The
// returned GraphIds borrow the graph.
#pragma once

#include <cstdint>
#include <optional>
#include <variant>
#include <vector>

#include "korvane/error.hpp"
#include "korvane/graph/ids.hpp"
#include "korvane/graph/repo.hpp"
#include "korvane/graph/typed/parquet_paths.hpp"

namespace korvane::graph::graph {

using repo::GraphId;
using repo::OwnedGraphId;

struct ShortestPathFound {
  std::vector<uint64_t> path;  // source first
};
struct ShortestPathNone {};      // no path
struct ShortestPathNotFound {};  // source or target unknown, or the graph is not u64-keyed
using ShortestPathOutcome = std::variant<ShortestPathFound, ShortestPathNone, ShortestPathNotFound, Error>;

class Graph {
 public:
  explicit Graph(repo::Repo repo) : repo(std::move(repo)) {}

  static Result<Graph> from_tables(std::shared_ptr<arrow::RecordBatch> nodes,
                                   std::shared_ptr<arrow::RecordBatch> edges);

  // A graph stored as two Parquet files (korvane/graph/typed/parquet_tables.hpp):
  // `from_parquet` reads every column of both files, `from_parquet_topology`
  // only the ID columns, so its payload tables have no columns, and records
  // in `paths` what each file was when it was read (the lazy reads of its
  // payloads refuse a file changed since). Failures of the reads, then those
  // of `from_tables`, pass unchanged.
  static Result<Graph> from_parquet(const korvane::traversal::typed::ParquetPaths& paths);
  static Result<Graph> from_parquet_topology(korvane::traversal::typed::ParquetPaths& paths);

  // Generic forms: an unknown start fails with
  // "node id {} is not present in the graph".
  Result<std::vector<GraphId>> bfs(const OwnedGraphId& start, std::optional<uint64_t> max_depth) const;
  Result<std::vector<GraphId>> dfs(const OwnedGraphId& start, std::optional<uint64_t> max_depth) const;
  Result<std::optional<std::vector<GraphId>>> shortest_path(const OwnedGraphId& source,
                                                            const OwnedGraphId& target) const;
  std::vector<std::vector<GraphId>> weakly_connected_components() const;

  // _u64 forms: none when the start is not a node of a u64-keyed graph.
  Result<std::optional<std::vector<uint64_t>>> bfs_u64(uint64_t start, std::optional<uint64_t> max_depth) const;
  Result<std::optional<std::vector<uint64_t>>> dfs_u64(uint64_t start, std::optional<uint64_t> max_depth) const;
  Result<std::optional<std::vector<uint64_t>>> reachable_nodes_u64(uint64_t start) const;
  ShortestPathOutcome shortest_path_u64(uint64_t source, uint64_t target) const;
  std::optional<std::vector<std::vector<uint64_t>>> weakly_connected_components_u64() const;

  // Internal walks over internal node indices. Breadth-first marks a node
  // when it is queued; depth-first marks it when it is popped and pushes a
  // node's targets last slot first, giving the preorder of a recursive walk.
  // `max_depth` 0 gives the start alone.
  std::vector<uint32_t> walk_breadth_first(uint32_t start, std::optional<uint64_t> max_depth) const;
  std::vector<uint32_t> walk_depth_first(uint32_t start, std::optional<uint64_t> max_depth) const;

  // Shortest-path parents: the internal node from which each node was first
  // reached, `kNoParent` for nodes not reached (and the source).
  static constexpr uint32_t kNoParent = 4294967295U;

  // The parent chain from `target` back to `source`, reversed (source first).
  // A chain node without a parent is the programming error
  // "target has a parent chain".
  std::vector<GraphId> materialize_path(uint32_t source, uint32_t target, const std::vector<uint32_t>& parents) const;
  Result<std::vector<uint64_t>> materialize_path_u64(uint32_t source, uint32_t target,
                                                     const std::vector<uint32_t>& parents) const;
  // Internal nodes to u64 IDs; a string-keyed graph fails with
  // "internal node must map to u64 id".
  Result<std::vector<uint64_t>> materialize_nodes_u64(const std::vector<uint32_t>& nodes) const;

  // The internal node of a u64 ID: a bounds check on a dense graph, a map
  // lookup on a u64-keyed graph, none on a string-keyed graph.
  std::optional<uint32_t> resolve_u64(uint64_t id) const;

  repo::Repo repo;

 private:
  // The internal node of an external ID, or "node id {} is not present in the graph".
  Result<uint32_t> resolve(const OwnedGraphId& id) const;
  // The external ID of an internal node of the graph.
  GraphId external(uint32_t node) const;
  std::vector<GraphId> to_external(const std::vector<uint32_t>& nodes) const;
  // Breadth-first search from `source` that stops when `target` is first
  // reached (true) or the queue is exhausted (false); fills `parents`.
  bool search_parents(uint32_t source, uint32_t target, std::vector<uint32_t>& parents) const;
  // Weakly connected components as one node order plus the start of each
  // component in it (and the end as the last entry).
  void component_order(std::vector<uint32_t>& order, std::vector<size_t>& starts) const;
};

}  // namespace korvane::graph::graph

namespace korvane::graph {
using graph::Graph;
using repo::GraphId;
using repo::OwnedGraphId;
using repo::Repo;
}  // namespace korvane::graph
