// Replacing the payload tables of a shared graph: refused while another
// handle exists, checked against the topology, and all-or-nothing; a leased
// handle counts once however often it is copied, until every copy is dropped
// or the lease is revoked.
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "graph_fixtures.hpp"
#include "korvane/graph/graph_lease.hpp"
#include "korvane/graph/payload_replacement.hpp"
#include "korvane_test.hpp"

namespace korvane {
namespace {

using namespace test_tables;

TEST(PayloadReplacement, NeedsTheOnlyHandleAndLeavesTheGraphUnchangedOnFailure) {
  auto graph = std::make_shared<graph::Graph>(graph_fixtures::dense_graph(3, {{0, 1}, {1, 2}}));
  const auto old_nodes = graph->repo.node_payloads();
  const auto old_edges = graph->repo.edge_payloads();
  auto nodes = make_batch({column("name", str_array({"a", "b", "c"}))});
  auto edges = make_batch({column("w", i64_array({1, 2}))});
  auto short_edges = make_batch({column("w", i64_array({1}))});

  auto second = graph;
  const std::string open_stream = "cannot replace payloads while a search stream is open";
  EXPECT_ERROR(graph::graph::require_sole_handle(graph), open_stream);
  EXPECT_ERROR(graph::graph::replace_payloads(graph, nodes, short_edges), open_stream);
  EXPECT_ERROR(graph::graph::replace_payloads(graph, nodes, edges), open_stream);
  EXPECT_EQ(graph->repo.node_payloads(), old_nodes);
  EXPECT_EQ(graph->repo.edge_payloads(), old_edges);

  second.reset();
  EXPECT_ERROR(graph::graph::replace_payloads(graph, nodes, short_edges),
               "projected edges table has 1 rows but topology expects 2");
  EXPECT_EQ(graph->repo.node_payloads(), old_nodes);
  EXPECT_EQ(graph->repo.edge_payloads(), old_edges);

  ASSERT_OK(graph::graph::replace_payloads(graph, nodes, edges));
  EXPECT_EQ(graph->repo.node_payloads()->column(0), nodes->column(0));
  EXPECT_EQ(graph->repo.edge_payloads()->column(0), edges->column(0));
  EXPECT_EQ(graph->repo.offsets(), (std::vector<uint32_t>{0, 1, 2, 2}));
}

TEST(PayloadReplacement, LeasedHandleCountsUntilDroppedOrRevoked) {
  auto graph = std::make_shared<graph::Graph>(graph_fixtures::dense_graph(2, {{0, 1}}));
  const std::string open_stream = "cannot replace payloads while a search stream is open";

  // Dropped: every copy of the holder's handle gone, the lease revokes nothing.
  graph::graph::LeasedGraph leased = graph::graph::lease_graph(graph);
  auto copy = leased.handle;
  EXPECT_EQ(copy.get(), graph.get());
  EXPECT_EQ(graph.use_count(), 2);
  EXPECT_ERROR(graph::graph::require_sole_handle(graph), open_stream);
  leased.handle.reset();
  EXPECT_ERROR(graph::graph::require_sole_handle(graph), open_stream);
  copy.reset();
  ASSERT_OK(graph::graph::require_sole_handle(graph));
  leased.lease.revoke();
  EXPECT_EQ(graph.use_count(), 1);

  // Revoked, on another thread, while the holder keeps its copies: they
  // point at the graph but no longer count against it.
  graph::graph::LeasedGraph held = graph::graph::lease_graph(graph);
  std::vector<std::shared_ptr<const graph::Graph>> copies(3, held.handle);
  EXPECT_ERROR(graph::graph::require_sole_handle(graph), open_stream);
  std::thread([lease = held.lease]() mutable { lease.revoke(); }).join();
  ASSERT_OK(graph::graph::require_sole_handle(graph));
  for (const auto& handle : copies) EXPECT_EQ(handle.get(), graph.get());
  ASSERT_OK(graph::graph::replace_payloads(graph, make_batch({column("n", i64_array({1, 2}))}),
                                           make_batch({column("w", i64_array({5}))})));
}

}  // namespace
}  // namespace korvane
