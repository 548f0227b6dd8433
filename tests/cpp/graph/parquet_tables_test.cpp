// Graphs from Parquet files: eager and topology-only loads, the edge column
// choice, load errors in step order, files without rows, and equality with
// the graph built from the same Arrow tables.
#include <gtest/gtest.h>

#include <fstream>

#include "korvane/graph/graph.hpp"
#include "korvane/graph/typed/parquet_tables.hpp"
#include "korvane_test.hpp"
#include "parquet_fixtures.hpp"

namespace korvane {
namespace {

using namespace test_tables;
using namespace test_parquet;
using namespace parquet_fixtures;
using graph::Graph;
using traversal::typed::ParquetPaths;
using traversal::typed::PayloadField;

// Loads graphs from a pair of Parquet files and holds them against the graph built straight from
// Arrow tables. Batches are written to a temporary directory, then loaded by Graph::from_parquet,
// which keeps the payload columns, and by Graph::from_parquet_topology, which leaves payload
// tables with rows but no columns; comparisons of the latter therefore skip payloads. Some tests
// go a level lower and look at the tables the readers hand back, or at chosen columns of one file.
// Seeds are fixed, so the random rounds repeat exactly.
const auto names = column_names;

class ParquetTables : public ::testing::Test {
 protected:
  // File names are fixed, so a second call in one test replaces the earlier pair.
  ParquetPaths write(const std::shared_ptr<::arrow::RecordBatch>& nodes,
                     const std::shared_ptr<::arrow::RecordBatch>& edges) {
    const ParquetPaths paths{dir_.path("nodes.parquet"), dir_.path("edges.parquet")};
    write_parquet(paths.nodes, nodes);
    write_parquet(paths.edges, edges);
    return paths;
  }

  TempDir dir_;
};

TEST_F(ParquetTables, EdgeColumnsAreChosenAndPlaced) {
  // Columns in the order dest, src, weight, id, src_id: src_id wins over src.
  auto edges = make_batch({column("dest", u64_array({1, 2})), column("src", u64_array({9, 9})),
                           column("weight", f64_array({0.5, 1.5})), column("id", u64_array({0, 1})),
                           column("src_id", u64_array({0, 1}))});
  ParquetPaths paths = write(dense_nodes(3), edges);

  ASSERT_OK_AND_ASSIGN(auto eager, traversal::typed::read_parquet_tables(paths));
  // The source column src_id stays in its place at the end but is renamed src; the file's own src,
  // holding 9 and 9, is dropped, so the name does not occur twice.
  EXPECT_EQ(names(*eager.second), (std::vector<std::string>{"dest", "weight", "id", "src"}));
  EXPECT_TRUE(eager.second->column(3)->Equals(*u64_array({0, 1})));

  ASSERT_OK_AND_ASSIGN(auto topology, traversal::typed::read_parquet_topology(paths));
  // The topology read takes just the ID columns and returns them as id, src, dest, although the
  // file has dest first.
  EXPECT_EQ(names(*topology.second), (std::vector<std::string>{"id", "src", "dest"}));
  EXPECT_TRUE(topology.second->column(1)->Equals(*u64_array({0, 1})));
  EXPECT_TRUE(topology.second->column(2)->Equals(*u64_array({1, 2})));
  EXPECT_EQ(names(*topology.first), (std::vector<std::string>{"id"}));

  ASSERT_OK_AND_ASSIGN(Graph graph, Graph::from_parquet(paths));
  EXPECT_EQ(names(*graph.repo.edge_payloads()), (std::vector<std::string>{"weight"}));
  // The edges of node n run from entry n up to entry n + 1: node 0 has the edge to 1, node 1 the
  // edge to 2, and node 2, between 2 and 2, has none.
  EXPECT_EQ(graph.repo.offsets(), (std::vector<uint32_t>{0, 1, 2, 2}));

  ASSERT_OK_AND_ASSIGN(Graph lazy, Graph::from_parquet_topology(paths));
  EXPECT_EQ(lazy.repo.node_payloads()->num_columns(), 0);
  EXPECT_EQ(lazy.repo.node_payloads()->num_rows(), 3);
  EXPECT_EQ(lazy.repo.edge_payloads()->num_columns(), 0);
  EXPECT_EQ(lazy.repo.edge_payloads()->num_rows(), 2);
  expect_same_graph(lazy, graph, /*skip_payloads=*/true);
}

TEST_F(ParquetTables, ProjectedReadPresentsRequestOrderAndAliases) {
  auto batch = make_batch({column("a", i32_array({1, 2, 3})), column("b", str_array({"x", "y", "z"}))});
  const std::string path = dir_.path("t.parquet");
  write_parquet(path, batch, {1, 0, 2});
  // The file order is a, b; asking for b twice checks that one file column can serve two output
  // columns.
  const std::vector<PayloadField> fields{PayloadField::aliased("b", "B"), PayloadField::aliased("a", "A"),
                                         PayloadField::aliased("b", "again")};
  ASSERT_OK_AND_ASSIGN(auto read, traversal::typed::read_projected_parquet(path, fields));
  EXPECT_EQ(names(*read), (std::vector<std::string>{"B", "A", "again"}));
  EXPECT_TRUE(read->column(0)->Equals(*batch->column(1)));
  EXPECT_TRUE(read->column(1)->Equals(*batch->column(0)));
  EXPECT_TRUE(read->column(2)->Equals(*batch->column(1)));

  ASSERT_OK_AND_ASSIGN(auto no_fields, traversal::typed::read_projected_parquet(path, {}));
  EXPECT_EQ(no_fields->num_columns(), 0);
  EXPECT_EQ(no_fields->num_rows(), 3);

  ASSERT_OK_AND_ASSIGN(auto schema, traversal::typed::parquet_schema(path));
  // Each column of the file becomes a field aliased to its own name, in file order.
  const auto all = traversal::typed::all_parquet_fields(*schema);
  EXPECT_EQ(all, (std::vector<PayloadField>{PayloadField::aliased("a", "a"), PayloadField::aliased("b", "b")}));
}

TEST_F(ParquetTables, LoadErrorsInStepOrder) {
  const std::string missing = dir_.path("missing.parquet");
  const std::string text_file = dir_.path("text.parquet");
  // The temporary stream closes at the end of this statement, so the text is written out before a
  // load reads the file.
  std::ofstream(text_file) << "not a parquet file at all";
  const ParquetPaths good = write(dense_nodes(2), dense_edges({{0, 1}}));
  const std::string no_id = dir_.path("no_id.parquet");
  write_parquet(no_id, make_batch({column("name", str_array({"a", "b"}))}));
  const std::string no_src = dir_.path("no_src.parquet");
  write_parquet(no_src, make_batch({column("id", u64_array({0}))}));
  const std::string no_dest = dir_.path("no_dest.parquet");
  write_parquet(no_dest, make_batch({column("id", u64_array({0})), column("src", u64_array({0}))}));
  const std::string duplicate_ids = dir_.path("duplicate_ids.parquet");
  write_parquet(duplicate_ids, nodes_u64({4, 4}));

  struct Case {
    ParquetPaths paths;
    std::string eager;
    std::string topology;
  };
  const std::string lookup = ": Field named 'id' not found or not unique in the schema.";
  // Only the table without id splits the loaders: the eager one reads the table and fails in
  // validation, while the topology one asks for id by name and fails in the lookup. The no_src
  // file lacks dest as well, so its message shows that the source column is looked for first.
  // Duplicate IDs give one message in both, since the id column itself can be read.
  const Case cases[] = {
      {{missing, missing}, "failed to open " + missing + ": No such file or directory",
       "failed to open " + missing + ": No such file or directory"},
      {{good.nodes, missing}, "failed to open " + missing + ": No such file or directory",
       "failed to open " + missing + ": No such file or directory"},
      {{no_id, good.edges}, "validation failed for nodes table: Missing the 'id' column",
       "missing parquet column \"id\"" + lookup},
      {{good.nodes, no_src}, "edges parquet must contain 'src_id' or 'src'",
       "edges parquet must contain 'src_id' or 'src'"},
      {{good.nodes, no_dest}, "edges parquet must contain 'dest_id' or 'dest'",
       "edges parquet must contain 'dest_id' or 'dest'"},
      {{duplicate_ids, good.edges}, "duplicate node id 4", "duplicate node id 4"},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.paths.nodes + " " + test.paths.edges);
    EXPECT_ERROR(Graph::from_parquet(test.paths), test.eager);
    ParquetPaths paths = test.paths;
    EXPECT_ERROR(Graph::from_parquet_topology(paths), test.topology);
  }

  // This file opens, unlike a missing one, so the failure comes a step later, at the metadata.
  auto not_parquet = Graph::from_parquet({text_file, good.edges});
  ASSERT_FALSE(not_parquet.ok());
  EXPECT_EQ(not_parquet.error().message(), "failed to read parquet metadata from " + text_file);
  const std::vector<PayloadField> absent{PayloadField::aliased("zz", "zz")};
  EXPECT_ERROR(traversal::typed::read_projected_parquet(good.nodes, absent),
               "missing parquet column \"zz\": Field named 'zz' not found or not unique in the schema.");
}

TEST_F(ParquetTables, FilesWithoutRowsLoadLikeEmptyTables) {
  auto node_payload = column("name", str_array({}));
  auto edge_payload = column("weight", f64_array({}));
  struct Case {
    std::shared_ptr<::arrow::RecordBatch> nodes;
    std::shared_ptr<::arrow::RecordBatch> edges;
  };
  // The cases cover empty u64 tables, empty string tables, and nodes without edges. Without rows
  // there is no ID value to look at, so the kind of ID can come only from the column type.
  const Case cases[] = {
      {nodes_u64({}, {node_payload}), edges_u64({}, {edge_payload})},
      {nodes_str({}, StrKind::Utf8, {node_payload}), edges_str({}, StrKind::Utf8, {edge_payload})},
      {nodes_u64({3, 4}, {column("name", str_array({"a", "b"}))}), edges_u64({}, {edge_payload})},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.nodes->ToString());
    ParquetPaths paths = write(test.nodes, test.edges);
    ASSERT_OK_AND_ASSIGN(Graph expected, Graph::from_tables(test.nodes, test.edges));
    ASSERT_OK_AND_ASSIGN(Graph eager, Graph::from_parquet(paths));
    expect_same_graph(eager, expected);
    ASSERT_OK_AND_ASSIGN(Graph lazy, Graph::from_parquet_topology(paths));
    expect_same_graph(lazy, expected, /*skip_payloads=*/true);
    EXPECT_EQ(lazy.repo.edge_payloads()->num_columns(), 0);
  }
}

TEST_F(ParquetTables, RandomGraphsMatchTheArrowTableGraph) {
  std::mt19937_64 rng(20240611);
  for (int round = 0; round < 24; ++round) {
    SCOPED_TRACE(round);
    // The remainder picks the ID kind: 0 gives string IDs, 1 dense row numbers, and 2 scattered
    // u64 IDs such as 1000, 1007, 1014. The 24 rounds use each kind 8 times.
    const RandomTables tables = random_tables(rng, /*string_ids=*/round % 3 == 0, /*dense=*/round % 3 == 1);
    ParquetPaths paths{dir_.path("n" + std::to_string(round)), dir_.path("e" + std::to_string(round))};
    // Nodes and edges get separate random layouts, in which empty groups may occur; a table
    // without edges is written as one empty group.
    write_parquet(paths.nodes, tables.nodes, random_groups(rng, tables.nodes->num_rows()));
    write_parquet(paths.edges, tables.edges, random_groups(rng, tables.edges->num_rows()));
    ASSERT_OK_AND_ASSIGN(Graph expected, Graph::from_tables(tables.nodes, tables.edges));
    ASSERT_OK_AND_ASSIGN(Graph eager, Graph::from_parquet(paths));
    expect_same_graph(eager, expected);
    ASSERT_OK_AND_ASSIGN(Graph lazy, Graph::from_parquet_topology(paths));
    expect_same_graph(lazy, expected, /*skip_payloads=*/true);
  }
}

// A file read on the worker pool (one run of row groups per thread) gives
// the table the serial read gives.
TEST_F(ParquetTables, ParallelReadMatchesTheSerialRead) {
  std::mt19937_64 rng(99);
  for (int round = 0; round < 6; ++round) {
    SCOPED_TRACE(round);
    auto table = make_batch(random_payloads(rng, 1 + static_cast<int64_t>(rng() % 80)));
    const std::string path = dir_.path("p" + std::to_string(round));
    write_parquet(path, table, random_groups(rng, table->num_rows()));
    ASSERT_OK_AND_ASSIGN(auto schema, traversal::typed::parquet_schema(path));
    const auto fields = traversal::typed::all_parquet_fields(*schema);
    // The last argument decides how the file is read: UINT64_MAX keeps it serial and 0 sends it to
    // the worker pool.
    ASSERT_OK_AND_ASSIGN(auto serial, traversal::typed::read_projected_parquet(path, fields, UINT64_MAX));
    ASSERT_OK_AND_ASSIGN(auto parallel, traversal::typed::read_projected_parquet(path, fields, 0));
    // The two reads must agree exactly, dictionary encoding included; the written table is
    // compared by value, because reading back may order the dictionary differently.
    EXPECT_TRUE(parallel->Equals(*serial));
    expect_same_payloads(*parallel, *table);
  }
}

}  // namespace
}  // namespace korvane
