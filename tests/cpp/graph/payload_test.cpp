// Payload tables: the input tables without their topology columns, and their
// atomic replacement by set_payloads.
#include <gtest/gtest.h>

#include <arrow/util/key_value_metadata.h>

#include "graph_fixtures.hpp"
#include "korvane/graph/repo.hpp"
#include "korvane_test.hpp"

namespace korvane {
namespace {

using namespace test_tables;
using graph::Repo;

// Turns small Arrow batches into a Repo and checks that the columns left after dropping the
// topology ones keep their order, field details and arrays, while schema-level metadata is
// dropped. The replacement tests begin with a valid repo, call set_payloads, then look at column
// names or batch pointers to tell whether both tables moved together or neither did. The helper
// here reduces a batch to its column names in schema order, so one comparison covers both presence
// and order.
std::vector<std::string> names(const ::arrow::RecordBatch& batch) {
  std::vector<std::string> out;
  for (const auto& field : batch.schema()->fields()) out.push_back(field->name());
  return out;
}

TEST(PayloadTables, KeepOtherColumnsInOrderWithFieldDetails) {
  auto field_meta = ::arrow::key_value_metadata({"unit"}, {"kg"});
  Column name = column("name", str_array({"a", "b"}));
  name.nullable = false;
  name.metadata = field_meta;
  // The id column sits between the two payload columns, so the expected {name, type} also shows
  // that removing it closes the gap. The batch-level metadata k=v must vanish, unlike the
  // field-level unit=kg.
  auto nodes = make_batch({name, column("id", u64_array({0, 1})), column("type", str_array({"t", std::nullopt}))},
                          std::nullopt, ::arrow::key_value_metadata({"k"}, {"v"}));
  // The topology columns stand in an unusual order with w in their midst, so they have to be found
  // by name, not by position.
  auto edges = make_batch({column("dest", u64_array({1})), column("w", f64_array({2.5})), column("id", u64_array({0})),
                           column("src", u64_array({0}))});
  ASSERT_OK_AND_ASSIGN(auto repo, Repo::from_tables(nodes, edges));
  const auto& node_payloads = *repo.node_payloads();
  EXPECT_EQ(names(node_payloads), (std::vector<std::string>{"name", "type"}));
  EXPECT_EQ(node_payloads.num_rows(), 2);
  EXPECT_EQ(node_payloads.schema()->metadata(), nullptr);
  const auto& kept = node_payloads.schema()->field(0);
  EXPECT_FALSE(kept->nullable());
  ASSERT_NE(kept->metadata(), nullptr);
  EXPECT_TRUE(kept->metadata()->Equals(*field_meta));
  EXPECT_EQ(node_payloads.column(0), nodes->column(0));  // shared, not copied
  EXPECT_EQ(names(*repo.edge_payloads()), (std::vector<std::string>{"w"}));
  EXPECT_EQ(repo.edge_payloads()->num_rows(), 1);
}

TEST(PayloadTables, NoColumnsKeepRowCount) {
  // With every column dropped there is no array left to take a length from, so the payload tables
  // must carry the row counts themselves: 4 nodes and 3 edges.
  ASSERT_OK_AND_ASSIGN(auto repo, Repo::from_tables(dense_nodes(4), dense_edges({{0, 1}, {1, 2}, {2, 3}})));
  EXPECT_EQ(repo.node_payloads()->num_columns(), 0);
  EXPECT_EQ(repo.node_payloads()->num_rows(), 4);
  EXPECT_EQ(repo.edge_payloads()->num_columns(), 0);
  EXPECT_EQ(repo.edge_payloads()->num_rows(), 3);
}

TEST(PayloadTables, StripIgnoresAbsentNames) {
  auto batch = make_batch({column("a", i32_array({1, 2}))});
  ASSERT_OK_AND_ASSIGN(auto stripped, graph::repo::strip_topology_columns(*batch, {"id", "src", "dest"}));
  EXPECT_EQ(names(*stripped), (std::vector<std::string>{"a"}));
}

TEST(PayloadTables, ArrowRefusalGetsContext) {
  // A column shorter than the batch's row count is refused by Arrow.
  auto batch = make_batch({column("a", i32_array({1, 2})), column("id", u64_array({0, 1, 2}))}, 3);
  // Dropping id leaves a with 2 values in a batch declared as 3 rows.
  auto stripped = graph::repo::strip_topology_columns(*batch, {"id"});
  ASSERT_FALSE(stripped.ok());
  const auto chain = stripped.error().chain();
  // The chain runs from outer context to root cause. The size is asserted first because both
  // entries are indexed below; of Arrow's own text only the mention of the column is checked.
  ASSERT_EQ(chain.size(), 2u);
  EXPECT_EQ(chain[0], "failed to build payload table");
  EXPECT_NE(chain[1].find("a"), std::string::npos) << chain[1];
}

TEST(SetPayloads, ReplacesBothTables) {
  ASSERT_OK_AND_ASSIGN(auto repo, Repo::from_tables(dense_nodes(2), dense_edges({{0, 1}})));
  // Calling the accessor here builds the lazy value before the replacement, so the same address
  // afterwards shows that it was not rebuilt.
  const auto* out_degrees = &repo.out_degrees();
  // The new id values 5 and 6 match no node, and src is a string column in a u64 graph. Neither
  // matters, because topology columns are stripped here and not compared with the existing graph.
  ASSERT_OK(repo.set_payloads(make_batch({column("id", u64_array({5, 6})), column("x", i64_array({1, 2}))}),
                              make_batch({column("src", str_array({"q"})), column("y", bool_array({true}))})));
  EXPECT_EQ(names(*repo.node_payloads()), (std::vector<std::string>{"x"}));
  EXPECT_EQ(names(*repo.edge_payloads()), (std::vector<std::string>{"y"}));
  // Topology, counts and the lazy members are untouched.
  EXPECT_EQ(repo.internal_node(graph::GraphId(uint64_t{1})), 1u);
  EXPECT_EQ(&repo.out_degrees(), out_degrees);
  EXPECT_EQ(repo.node_count(), 2u);
}

TEST(SetPayloads, WrongRowCountsChangeNothing) {
  ASSERT_OK_AND_ASSIGN(auto repo, Repo::from_tables(dense_nodes(2, {column("p", i32_array({1, 2}))}),
                                                    dense_edges({{0, 1}}, {column("q", i32_array({3}))})));
  // Taken before the refused calls; the end of the test compares these pointers, not contents, so
  // even an equal rebuilt table would fail.
  const auto before_nodes = repo.node_payloads();
  const auto before_edges = repo.edge_payloads();
  auto good_nodes = make_batch({column("x", i64_array({1, 2}))});
  auto good_edges = make_batch({column("y", i64_array({1}))});
  EXPECT_ERROR(repo.set_payloads(good_nodes, make_batch({column("y", i64_array({1, 2, 3}))})),
               "projected edges table has 3 rows but topology expects 1");
  // Both tables are wrong here, 1 node row for 2 and 0 edge rows for 1; the nodes are reported
  // first.
  EXPECT_ERROR(repo.set_payloads(make_batch({column("x", i64_array({1}))}), make_batch({column("y", i64_array({}))})),
               "projected nodes table has 1 rows but topology expects 2");
  // An Arrow refusal of the second table leaves the first one unreplaced.
  const Status refused = repo.set_payloads(good_nodes, make_batch({column("y", i64_array({}))}, 1));
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().chain().front(), "failed to build payload table");
  // So does a payload column whose offsets point past its data.
  auto bad_list = raw_array(::arrow::list(::arrow::utf8()), 1, {nullptr, buffer_of<int32_t>({0, 2})},
                            {out_of_bounds_utf8()->data()});
  // The outer list is sound, its one row spanning child rows 0 and 1; the fault lies in the child
  // strings, hence the "in the list values" part of the message.
  EXPECT_ERROR(repo.set_payloads(good_nodes, make_batch({column("y", bad_list)})),
               "validation failed for edges table: 'y' holds invalid Arrow data: in the list values: "
               "row 0 has offsets 0..1000000 outside the 2 data bytes");
  EXPECT_EQ(repo.node_payloads(), before_nodes);
  EXPECT_EQ(repo.edge_payloads(), before_edges);
  // The repo still accepts a good pair after the refusals, including the nodes batch that took
  // part in them.
  ASSERT_OK(repo.set_payloads(good_nodes, good_edges));
  EXPECT_EQ(names(*repo.node_payloads()), (std::vector<std::string>{"x"}));
}

}  // namespace
}  // namespace korvane
