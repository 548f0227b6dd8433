// Graph construction from tables and the ID conversions shared by the graph
// algorithms (external to internal and back, in both the generic and the u64
// forms).
#include "korvane/graph/graph.hpp"

#include <algorithm>
#include <string>

#include "korvane/graph/message.hpp"

namespace korvane::graph::graph {

Result<Graph> Graph::from_tables(std::shared_ptr<arrow::RecordBatch> nodes,
                                 std::shared_ptr<arrow::RecordBatch> edges) {
  // A failed build returns its error here, so a Graph only ever wraps a repo that was built
  // completely.
  KV_ASSIGN_OR_RETURN(repo::Repo built, repo::Repo::from_tables(std::move(nodes), std::move(edges)));
  return Graph(std::move(built));
}

Result<uint32_t> Graph::resolve(const OwnedGraphId& id) const {
  const auto node = repo.internal_node(id.borrow());
  if (!node) {
    return Error(message("node id ", id.display(), " is not present in the graph"));
  }
  return *node;
}

GraphId Graph::external(uint32_t node) const {
  const auto id = repo.external_node(node);
  // The index comes from inside the graph, so a missing ID is a programming error and not a Result
  // the caller handles.
  KV_CHECK(id.has_value(), "internal node must map to external id");
  return *id;
}

std::vector<GraphId> Graph::to_external(const std::vector<uint32_t>& nodes) const {
  std::vector<GraphId> ids;
  ids.reserve(nodes.size());
  for (const uint32_t node : nodes) {
    ids.push_back(external(node));
  }
  return ids;
}

std::optional<uint32_t> Graph::resolve_u64(uint64_t id) const {
  const auto& identity = repo.identity();
  if (const auto* dense = std::get_if<repo::DenseIdentity>(&identity)) {
    // On a dense graph the ID is itself the internal index: with 5 nodes, ID 4 gives node 4 and ID
    // 5 gives none. Comparing before the cast matters, since 2^32 would otherwise narrow to node
    // 0.
    if (id < dense->node_count) return static_cast<uint32_t>(id);
    return std::nullopt;
  }
  if (const auto* u64 = std::get_if<repo::U64Identity>(&identity)) {
    const auto found = u64->node_index.find(id);
    if (found == u64->node_index.end()) return std::nullopt;
    return found->second;
  }
  return std::nullopt;
}

Result<std::vector<uint64_t>> Graph::materialize_nodes_u64(const std::vector<uint32_t>& nodes) const {
  const auto& identity = repo.identity();
  std::vector<uint64_t> ids;
  if (std::holds_alternative<repo::DenseIdentity>(identity)) {
    ids.assign(nodes.begin(), nodes.end());
    return ids;
  }
  const auto* u64 = std::get_if<repo::U64Identity>(&identity);
  if (u64 == nullptr) {
    // An empty list succeeds even on a string-keyed graph, as there is nothing to convert.
    if (nodes.empty()) return ids;
    return Error("internal node must map to u64 id");
  }
  ids.reserve(nodes.size());
  for (const uint32_t node : nodes) {
    KV_CHECK(node < u64->node_ids.size(), "internal node must map to external id");
    ids.push_back(u64->node_ids[node]);
  }
  return ids;
}

namespace {

// The chain target, parent(target), ..., source, reversed.
std::vector<uint32_t> parent_chain(uint32_t source, uint32_t target, const std::vector<uint32_t>& parents) {
  std::vector<uint32_t> chain;
  uint32_t node = target;
  // The source is appended after the loop, so its own entry, kNoParent, is never followed. With
  // source 2, target 7, parents[7] = 4 and parents[4] = 2, the chain 7, 4, 2 reverses to 2, 4, 7.
  // Equal ends give one node.
  while (node != source) {
    chain.push_back(node);
    // The range test must come before the lookup. The length limit ends a cycle that misses the
    // source: a chain longer than the parent array must repeat a node.
    KV_CHECK(node < parents.size() && parents[node] != Graph::kNoParent && chain.size() <= parents.size(),
             "target has a parent chain");
    node = parents[node];
  }
  chain.push_back(source);
  std::reverse(chain.begin(), chain.end());
  return chain;
}

}  // namespace

std::vector<GraphId> Graph::materialize_path(uint32_t source, uint32_t target,
                                             const std::vector<uint32_t>& parents) const {
  return to_external(parent_chain(source, target, parents));
}

Result<std::vector<uint64_t>> Graph::materialize_path_u64(uint32_t source, uint32_t target,
                                                          const std::vector<uint32_t>& parents) const {
  // The chain holds at least the source, so a string-keyed graph gets the error here even when
  // source equals target.
  return materialize_nodes_u64(parent_chain(source, target, parents));
}

}  // namespace korvane::graph::graph
