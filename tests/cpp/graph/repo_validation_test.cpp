// Validation of the nodes and edges tables by Repo::from_tables: the fixed
// order of checks, the messages and their contexts, and the first failure
// winning over later ones.
#include <gtest/gtest.h>

#include "graph_fixtures.hpp"
#include "korvane/graph/repo.hpp"
#include "korvane_test.hpp"

namespace korvane {
namespace {

using namespace test_tables;
using graph::Repo;

using BatchPtr = std::shared_ptr<::arrow::RecordBatch>;

// Passes pairs of tables to Repo::from_tables and compares the error text, so both the check that
// fires and its context are pinned. validation_cases holds faults in a table's columns or buffers,
// reported as a failed validation of that table; row_cases holds faults in single rows, reported
// without that context. Both lists run through RepoRejects, and many cases hold two faults so that
// the expected text shows which check comes first. The plain tests after them cover accepted
// tables and batches whose column lengths disagree with their row count.
struct TableCase {
  std::string name;
  BatchPtr nodes;
  BatchPtr edges;
  std::string expected;
};

// GoogleTest finds this overload through the namespace of TableCase and uses it to print the
// parameter; without it, failures would show the raw bytes of the struct.
void PrintTo(const TableCase& c, std::ostream* os) { *os << c.name; }

// Instantiated twice below, so both case lists share one test body.
class RepoRejects : public ::testing::TestWithParam<TableCase> {};

TEST_P(RepoRejects, WithTheFirstFailure) {
  const auto& c = GetParam();
  EXPECT_ERROR(Repo::from_tables(c.nodes, c.edges), c.expected);
}

// A nullopt entry becomes a null cell, which the row cases use to plant nulls in chosen rows.
Column u64c(std::string name, std::vector<std::optional<uint64_t>> values) {
  return column(std::move(name), u64_array(values));
}
// The layout defaults to plain utf8; cases about mixed layouts pass another kind.
Column strc(std::string name, std::vector<std::optional<std::string>> values, StrKind kind = StrKind::Utf8) {
  return column(std::move(name), str_array(values, kind));
}

// Valid partner tables, nodes 0 to 2 and one edge from 0 to 1, for cases whose fault lies in the
// other table. They are defined above the case lists because initialisers within one file run in
// order.
const BatchPtr kNodes = dense_nodes(3);
const BatchPtr kEdges = dense_edges({{0, 1}});

// The order pinned here is buffer bounds, then the type columns, then the ID columns.
// PayloadBoundsBeforeMissingId has a broken name column and no id, and the bounds are reported.
// EdgesTypeBeforeAnyIdColumn has no nodes id, yet the edges type is reported.
// NodesTypeBeforeEdgesType has both type columns wrong and blames the nodes. Among the edge
// columns, src is reported before dest when both are missing.
std::vector<TableCase> validation_cases() {
  // The nodes id sets the ID type for the graph. An edge column of int32 fails as an unsupported
  // type, while a string column beside u64 nodes fails as a different ID type. In StrNodesU64Dest
  // the utf8-view src passes beside utf8 nodes, so string layouts count as one type and dest is
  // blamed. When a name occurs twice the first column decides: int64 before u64 is refused even
  // though the second would do.
  return {
      {"NodesTypeNotString", make_batch({u64c("id", {0}), column("type", i32_array({1}))}), kEdges,
       "validation failed for nodes table: 'type' must be a string when present"},
      {"EdgesTypeBeforeAnyIdColumn", make_batch({column("type", str_array({"x"}))}),
       make_batch({u64c("id", {0}), u64c("src", {0}), u64c("dest", {0}), column("type", i32_array({1}))}),
       "validation failed for edges table: 'type' must be a string when present"},
      {"NodesTypeBeforeEdgesType", make_batch({u64c("id", {0}), column("type", f64_array({1}))}),
       make_batch({column("type", i32_array({1}))}),
       "validation failed for nodes table: 'type' must be a string when present"},
      {"NodesIdMissing", make_batch({strc("name", {"a"})}), kEdges,
       "validation failed for nodes table: Missing the 'id' column"},
      {"NodesIdInt64", make_batch({column("id", i64_array({0}))}), kEdges,
       "validation failed for nodes table: 'id' must be UInt64 or string (actual type: int64)"},
      {"NodesIdBinary", make_batch({column("id", json_array(::arrow::binary(), R"(["a"])"))}), kEdges,
       "validation failed for nodes table: 'id' must be UInt64 or string (actual type: binary)"},
      {"NodesFirstIdColumnDecides", make_batch({column("id", i64_array({0})), u64c("id", {0})}), kEdges,
       "validation failed for nodes table: 'id' must be UInt64 or string (actual type: int64)"},
      {"EdgesIdMissing", kNodes, make_batch({u64c("src", {0}), u64c("dest", {0})}),
       "validation failed for edges table: Missing the 'id' column"},
      {"EdgesIdOtherKind", kNodes, make_batch({strc("id", {"e"}), u64c("src", {0}), u64c("dest", {0})}),
       "validation failed for edges table: 'id' must use the same ID type as nodes.id"},
      {"EdgesIdBadType", kNodes, make_batch({column("id", i32_array({0})), u64c("src", {0}), u64c("dest", {0})}),
       "validation failed for edges table: 'id' must be UInt64 or string (actual type: int32)"},
      {"EdgesSrcOtherKind", kNodes, make_batch({u64c("id", {0}), strc("src", {"a"}), u64c("dest", {0})}),
       "validation failed for edges table: 'src' must use the same ID type as nodes.id"},
      {"EdgesSrcAndDestMissing", kNodes, make_batch({u64c("id", {0})}),
       "validation failed for edges table: Missing the 'src' column"},
      {"EdgesDestMissing", kNodes, make_batch({u64c("id", {0}), u64c("src", {0})}),
       "validation failed for edges table: Missing the 'dest' column"},
      {"EdgesDestBadType", kNodes, make_batch({u64c("id", {0}), u64c("src", {0}), column("dest", i32_array({0}))}),
       "validation failed for edges table: 'dest' must be UInt64 or string (actual type: int32)"},
      {"StrNodesU64Src", nodes_str({"a"}),
       make_batch({strc("id", {"e"}), u64c("src", {0}), strc("dest", {"a"})}),
       "validation failed for edges table: 'src' must use the same ID type as nodes.id"},
      {"StrNodesU64Dest", nodes_str({"a"}),
       make_batch({strc("id", {"e"}), strc("src", {"a"}, StrKind::Utf8View), u64c("dest", {0})}),
       "validation failed for edges table: 'dest' must use the same ID type as nodes.id"},
      // Offsets and views are checked in every column before anything else is.
      {"NodesIdOffsetsOutOfBounds", make_batch({column("id", out_of_bounds_utf8())}), edges_str({}),
       "validation failed for nodes table: 'id' holds invalid Arrow data: "
       "row 0 has offsets 0..1000000 outside the 2 data bytes"},
      {"EdgesSrcOffsetsOutOfBounds", nodes_str({"a", "b"}),
       make_batch({strc("id", {"e", "f"}), column("src", out_of_bounds_utf8()), strc("dest", {"a", "b"})}),
       "validation failed for edges table: 'src' holds invalid Arrow data: "
       "row 0 has offsets 0..1000000 outside the 2 data bytes"},
      {"PayloadBoundsBeforeMissingId", make_batch({column("name", out_of_bounds_utf8())}), kEdges,
       "validation failed for nodes table: 'name' holds invalid Arrow data: "
       "row 0 has offsets 0..1000000 outside the 2 data bytes"},
      {"NestedPayloadBounds", kNodes,
       dense_edges({{0, 1}}, {column("tags", raw_array(::arrow::list(::arrow::utf8()), 1,
                                                       {nullptr, buffer_of<int32_t>({0, 2})},
                                                       {out_of_bounds_utf8()->data()}))}),
       "validation failed for edges table: 'tags' holds invalid Arrow data: in the list values: "
       "row 0 has offsets 0..1000000 outside the 2 data bytes"},
  };
}

// The case name becomes the end of the test name, so it must be unique within the list and made of
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Validation, RepoRejects, ::testing::ValuesIn(validation_cases()),
                         [](const auto& info) { return info.param.name; });

// Rows are checked in order; within a row the checks run null id, null src,
// null dest, duplicate ID, missing src, missing dest.
std::vector<TableCase> row_cases() {
  // Most of these turn on order. In DuplicateNodeBeforeLaterNull, 7, 7, null stops at row 1,
  // before the null. NullEdgeDest also has the unknown src 9, but the null is checked first. In
  // DuplicateIdInDensePrefix the IDs 0, 1, 5, 1 match their rows until row 2, and the earlier 1
  // must still count as seen after that. In NodeIdEqualToRowAfterSwitch the nodes are 5 and 1, so
  // src 0 is missing although a row 0 exists. String IDs are quoted and escaped in messages.
  return {
      {"NullNodeId", make_batch({u64c("id", {0, std::nullopt, 1})}), kEdges, "nodes row 1 has null id"},
      {"NullNodeIdBeforeLaterDuplicate", make_batch({u64c("id", {0, std::nullopt, 0})}), kEdges,
       "nodes row 1 has null id"},
      {"DuplicateNodeBeforeLaterNull", make_batch({u64c("id", {7, 7, std::nullopt})}), kEdges,
       "duplicate node id 7"},
      {"DuplicateNodeAfterDensePrefix", make_batch({u64c("id", {0, 1, 2, 1})}), kEdges, "duplicate node id 1"},
      {"DuplicateStrNodeQuoted", nodes_str({"a\"b", "c", "a\"b"}), edges_str({}),
       "duplicate node id \"a\\\"b\""},
      {"NullEdgeId", kNodes, make_batch({u64c("id", {0, std::nullopt}), u64c("src", {0, 0}), u64c("dest", {0, 0})}),
       "edges row 1 has null id"},
      {"NullEdgeSrc", kNodes, make_batch({u64c("id", {0}), u64c("src", {std::nullopt}), u64c("dest", {std::nullopt})}),
       "edges row 0 has null src"},
      {"NullEdgeDest", kNodes, make_batch({u64c("id", {0}), u64c("src", {9}), u64c("dest", {std::nullopt})}),
       "edges row 0 has null dest"},
      {"NullSrcBeforeDuplicateId", kNodes,
       make_batch({u64c("id", {4, 4}), u64c("src", {0, std::nullopt}), u64c("dest", {0, 0})}),
       "edges row 1 has null src"},
      {"DuplicateIdBeforeMissingSrc", kNodes,
       make_batch({u64c("id", {4, 4}), u64c("src", {0, 99}), u64c("dest", {0, 0})}), "duplicate edge id 4"},
      {"DuplicateIdInDensePrefix", kNodes,
       make_batch({u64c("id", {0, 1, 5, 1}), u64c("src", {0, 0, 0, 0}), u64c("dest", {0, 0, 0, 0})}),
       "duplicate edge id 1"},
      {"MissingSrcBeforeMissingDest", kNodes, make_batch({u64c("id", {0}), u64c("src", {10}), u64c("dest", {11})}),
       "edge row 0 references missing src 10"},
      {"MissingDest", kNodes, make_batch({u64c("id", {0, 1, 2, 3}), u64c("src", {0, 1, 2, 0}), u64c("dest", {1, 2, 0, 12})}),
       "edge row 3 references missing dest 12"},
      {"MissingDestNonDenseNodes", make_batch({u64c("id", {10, 11})}),
       make_batch({u64c("id", {0}), u64c("src", {10}), u64c("dest", {1})}), "edge row 0 references missing dest 1"},
      {"NodeIdEqualToRowAfterSwitch", make_batch({u64c("id", {5, 1})}),
       make_batch({u64c("id", {0}), u64c("src", {0}), u64c("dest", {1})}), "edge row 0 references missing src 0"},
      {"StrDuplicateEdge", nodes_str({"a"}), edges_str({{"e", "a", "a"}, {"e", "a", "a"}}),
       "duplicate edge id \"e\""},
      {"StrMissingSrcQuoted", nodes_str({"a"}), edges_str({{"e", "a\nb", "a"}}),
       "edge row 0 references missing src \"a\\nb\""},
      {"StrMissingDestQuoted", nodes_str({"a"}), edges_str({{"e", "a", "A"}}),
       "edge row 0 references missing dest \"A\""},
      {"StrNullNode", make_batch({strc("id", {"a", std::nullopt}, StrKind::Utf8View)}), edges_str({}),
       "nodes row 1 has null id"},
      {"StrNullDest", nodes_str({"a"}),
       make_batch({strc("id", {"e"}), strc("src", {"a"}), strc("dest", {std::nullopt}, StrKind::LargeUtf8)}),
       "edges row 0 has null dest"},
  };
}

// A prefix of its own keeps these tests apart from the Validation ones on the same suite, so names
// need to be unique only within this list.
INSTANTIATE_TEST_SUITE_P(Rows, RepoRejects, ::testing::ValuesIn(row_cases()),
                         [](const auto& info) { return info.param.name; });

TEST(RepoValidation, StringTypeColumnsAccepted) {
  for (auto kind : {StrKind::Utf8, StrKind::LargeUtf8, StrKind::Utf8View}) {
    // The second node has a null type, which is accepted: unlike the ID columns, type may hold
    // nulls.
    auto nodes = dense_nodes(2, {strc("type", {"a", std::nullopt}, kind)});
    auto edges = dense_edges({{0, 1}}, {strc("type", {"e"}, kind)});
    EXPECT_OK(Repo::from_tables(nodes, edges));
  }
}

TEST(RepoValidation, MixedStringLayoutsAccepted) {
  // Each edge column uses a layout other than that of the node IDs, and the long ID does not fit
  // inline in a string view, so endpoints must be matched by their text.
  auto nodes = nodes_str({"a", "b", "a-very-long-node-identifier"}, StrKind::Utf8);
  auto edges = make_batch({strc("id", {"e0", "e1"}, StrKind::Utf8View),
                           strc("src", {"a", "a-very-long-node-identifier"}, StrKind::LargeUtf8),
                           strc("dest", {"b", "a"}, StrKind::Utf8View)});
  ASSERT_OK_AND_ASSIGN(auto repo, Repo::from_tables(nodes, edges));
  EXPECT_EQ(repo.targets(), (std::vector<uint32_t>{1, 0}));
  // Node n owns the targets from offsets[n] up to offsets[n + 1]. Node 0 has one edge, to node 1;
  // node 1 has none, hence the repeated 1; node 2 has one edge, to node 0.
  EXPECT_EQ(repo.offsets(), (std::vector<uint32_t>{0, 1, 1, 2}));
}

TEST(RepoValidation, DuplicateIdColumnsFirstWins) {
  // The second `src` would reference a missing node; the first one is used.
  auto edges = make_batch({u64c("id", {0}), u64c("src", {0}), u64c("src", {99}), u64c("dest", {1})});
  // Succeeds only if the src of 0 is used, since the graph has no node 99; the single edge then
  // runs from node 0 to node 1.
  ASSERT_OK_AND_ASSIGN(auto repo, Repo::from_tables(dense_nodes(2), edges));
  EXPECT_EQ(repo.targets(), (std::vector<uint32_t>{1}));
  // Every column named like a topology column is dropped from the payloads.
  EXPECT_EQ(repo.edge_payloads()->num_columns(), 0);
}

}  // namespace
}  // namespace korvane

namespace korvane {
namespace {

// A batch whose column lengths disagree with its row count (only a broken
// producer makes one) is refused before any column is read.
TEST(RepoValidation, InconsistentBatchRefused) {
  using namespace test_tables;
  // The column holds 2 IDs but the batch claims 3 rows, so a loop over the claimed rows would read
  // past the end of the column.
  auto short_ids = make_batch({column("id", u64_array({0, 1}))}, 3);
  auto refused = graph::Repo::from_tables(short_ids, dense_edges({}));
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().chain().front(), "validation failed for nodes table");
  // All three columns agree on a length of 1 and only the claimed 5 rows are wrong, so comparing
  // the columns with each other would not be enough.
  auto short_edges = make_batch({column("id", u64_array({0})), column("src", u64_array({0})),
                                 column("dest", u64_array({0}))}, 5);
  // The nodes table is valid here, so the refusal has to come from the edges and carry their
  // context.
  auto refused_edges = graph::Repo::from_tables(dense_nodes(1), short_edges);
  ASSERT_FALSE(refused_edges.ok());
  EXPECT_EQ(refused_edges.error().chain().front(), "validation failed for edges table");
  // The root is the innermost message of the chain. Only a fragment of it is matched, and the full
  // text is printed if the fragment is absent.
  EXPECT_NE(refused_edges.error().root().find("did not match"), std::string::npos) << refused_edges.error().root();
}

}  // namespace
}  // namespace korvane
