// Shared helpers of the graph tests: building graphs that must build, and
// the small graphs the algorithm tests use.
#pragma once

#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "arrow_tables.hpp"
#include "korvane/graph/graph.hpp"

namespace korvane::graph_fixtures {

using namespace test_tables;

inline graph::Graph build(std::shared_ptr<::arrow::RecordBatch> nodes, std::shared_ptr<::arrow::RecordBatch> edges) {
  auto built = graph::Graph::from_tables(std::move(nodes), std::move(edges));
  if (!built.ok()) throw std::runtime_error("graph did not build: " + built.error().to_string());
  return std::move(built).value();
}

// A dense graph: nodes 0 .. node_count-1, edges (src, dest) with IDs 0 .. m-1.
inline graph::Graph dense_graph(uint64_t node_count, const std::vector<std::pair<uint64_t, uint64_t>>& edges) {
  return build(dense_nodes(node_count), dense_edges(edges));
}

// A string-keyed graph whose node i is names[i]; edge k (ID "e<k>") joins the
// named nodes.
inline graph::Graph str_graph(const std::vector<std::string>& names,
                              const std::vector<std::pair<std::string, std::string>>& edges,
                              StrKind kind = StrKind::Utf8) {
  std::vector<std::array<std::string, 3>> rows;
  for (size_t index = 0; index < edges.size(); ++index) {
    std::string id = std::to_string(index);
    id.insert(0, 1, 'e');
    rows.push_back({id, edges[index].first, edges[index].second});
  }
  return build(nodes_str(names, kind), edges_str(rows, kind));
}

// GraphIds as display texts, for compact expectations.
inline std::vector<std::string> texts(const std::vector<graph::GraphId>& ids) {
  std::vector<std::string> out;
  for (const auto& id : ids) out.push_back(id.display());
  return out;
}

}  // namespace korvane::graph_fixtures
