// Replacing the payload tables of a shared graph: refused while another
// handle exists, checked against the topology, and all-or-nothing.
#include <gtest/gtest.h>

#include "graph_fixtures.hpp"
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

}  // namespace
}  // namespace korvane
