// Shared helpers of the Parquet and payload tests: random graphs with payload
// columns of several kinds (nested, dictionary-encoded, strings), random
// row-group layouts, graph comparison against the graph built from Arrow
// tables, and a small payload record.
#pragma once

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include <arrow/compute/api_vector.h>

#include "arrow_tables.hpp"
#include "korvane/graph/graph.hpp"
#include "korvane/graph/typed/record_batches.hpp"
#include "parquet_files.hpp"

namespace korvane::parquet_fixtures {

using namespace test_tables;

// The column names of a batch, in order.
inline std::vector<std::string> column_names(const ::arrow::RecordBatch& batch) {
  std::vector<std::string> out;
  for (const auto& field : batch.schema()->fields()) out.push_back(field->name());
  return out;
}

// A payload record reading the integer column "w" (none for a null cell).
struct Weight {
  std::optional<uint64_t> value;
  static Result<Weight> decode(const traversal::typed::ArrowRow& row) {
    KV_ASSIGN_OR_RETURN(const ::arrow::Array& column, row.column("w"));
    KV_ASSIGN_OR_RETURN(auto value, traversal::typed::read_u64(column, row.row, "w"));
    return Weight{value};
  }
};

struct RandomTables {
  std::shared_ptr<::arrow::RecordBatch> nodes;
  std::shared_ptr<::arrow::RecordBatch> edges;
};

// Payload columns for `rows` rows: a nullable integer, a list, a struct and a
// dictionary-encoded string.
inline std::vector<Column> random_payloads(std::mt19937_64& rng, int64_t rows) {
  std::vector<std::optional<int64_t>> weights;
  std::string lists = "[";
  std::string structs = "[";
  std::vector<std::optional<int32_t>> label_indices;
  for (int64_t row = 0; row < rows; ++row) {
    weights.push_back(rng() % 5 == 0 ? std::nullopt : std::optional<int64_t>(static_cast<int64_t>(rng() % 100)));
    lists += (row ? "," : "");
    lists += rng() % 4 == 0 ? "null" : "[" + std::to_string(row) + "," + std::to_string(rng() % 9) + "]";
    structs += (row ? "," : "");
    structs += "{\"a\":" + std::to_string(rng() % 50) + ",\"b\":\"s" + std::to_string(row) + "\"}";
    label_indices.push_back(static_cast<int32_t>(rng() % 3));
  }
  lists += "]";
  structs += "]";
  auto dictionary = unwrap(::arrow::DictionaryArray::FromArrays(::arrow::dictionary(::arrow::int32(), ::arrow::utf8()),
                                                                i32_array(label_indices),
                                                                str_array({"label0", "label1", "label2"})));
  return {column("weight", i64_array(weights)), column("hops", json_array(::arrow::list(::arrow::int64()), lists)),
          column("info", json_array(::arrow::struct_({::arrow::field("a", ::arrow::int32()),
                                                       ::arrow::field("b", ::arrow::utf8())}),
                                    structs)),
          column("label", dictionary)};
}

// A random graph with u64 IDs (scattered, or dense row IDs) or string IDs,
// and payload columns on both tables.
inline RandomTables random_tables(std::mt19937_64& rng, bool string_ids, bool dense = false) {
  const int64_t node_count = 1 + static_cast<int64_t>(rng() % 30);
  const int64_t edge_count = static_cast<int64_t>(rng() % 60);
  std::vector<uint64_t> node_ids(static_cast<size_t>(node_count));
  for (int64_t row = 0; row < node_count; ++row) node_ids[row] = dense ? row : 1000 + 7 * row;
  std::vector<std::array<uint64_t, 3>> edge_rows;
  for (int64_t row = 0; row < edge_count; ++row) {
    edge_rows.push_back({dense ? static_cast<uint64_t>(row) : 50000 + 3 * static_cast<uint64_t>(row),
                         node_ids[rng() % node_ids.size()], node_ids[rng() % node_ids.size()]});
  }
  if (!string_ids) {
    return {nodes_u64(node_ids, random_payloads(rng, node_count)),
            edges_u64(edge_rows, random_payloads(rng, edge_count))};
  }
  std::vector<std::string> node_names;
  for (const uint64_t id : node_ids) node_names.push_back("n" + std::to_string(id));
  std::vector<std::array<std::string, 3>> edge_names;
  for (const auto& row : edge_rows) {
    edge_names.push_back({"e" + std::to_string(row[0]), "n" + std::to_string(row[1]), "n" + std::to_string(row[2])});
  }
  return {nodes_str(node_names, StrKind::Utf8, random_payloads(rng, node_count)),
          edges_str(edge_names, StrKind::LargeUtf8, random_payloads(rng, edge_count))};
}

// Random row-group sizes covering `rows` rows, empty groups included.
inline std::vector<int64_t> random_groups(std::mt19937_64& rng, int64_t rows) {
  std::vector<int64_t> groups;
  int64_t left = rows;
  while (left > 0) {
    const int64_t size = std::min<int64_t>(left, static_cast<int64_t>(rng() % 8));
    groups.push_back(size);
    left -= size;
  }
  if (groups.empty()) groups.push_back(0);
  return groups;
}

// The column with dictionary encoding resolved, for logical comparison.
inline std::shared_ptr<::arrow::Array> logical(const std::shared_ptr<::arrow::Array>& array) {
  if (array->type_id() != ::arrow::Type::DICTIONARY) return array;
  const auto& dictionary = static_cast<const ::arrow::DictionaryArray&>(*array);
  return unwrap(::arrow::compute::Take(*dictionary.dictionary(), *dictionary.indices()));
}

inline void expect_same_payloads(const ::arrow::RecordBatch& actual, const ::arrow::RecordBatch& expected) {
  ASSERT_EQ(actual.num_rows(), expected.num_rows());
  ASSERT_EQ(actual.num_columns(), expected.num_columns());
  for (int column = 0; column < expected.num_columns(); ++column) {
    SCOPED_TRACE(expected.schema()->field(column)->name());
    EXPECT_EQ(actual.schema()->field(column)->name(), expected.schema()->field(column)->name());
    EXPECT_TRUE(actual.column(column)->type()->Equals(*expected.column(column)->type()));
    EXPECT_TRUE(logical(actual.column(column))->Equals(*logical(expected.column(column))));
  }
}

// The same IDs, adjacency and (unless `skip_payloads`) payload tables.
inline void expect_same_graph(const graph::Graph& actual, const graph::Graph& expected, bool skip_payloads = false) {
  const graph::Repo& a = actual.repo;
  const graph::Repo& e = expected.repo;
  ASSERT_EQ(a.node_count(), e.node_count());
  ASSERT_EQ(a.edge_count(), e.edge_count());
  EXPECT_EQ(a.identity().index(), e.identity().index());
  for (uint32_t node = 0; node < e.node_count(); ++node) EXPECT_EQ(a.external_node(node), e.external_node(node));
  for (uint32_t edge = 0; edge < e.edge_count(); ++edge) EXPECT_EQ(a.external_edge(edge), e.external_edge(edge));
  EXPECT_EQ(a.offsets(), e.offsets());
  EXPECT_EQ(a.targets(), e.targets());
  EXPECT_EQ(a.edge_ids(), e.edge_ids());
  if (!skip_payloads) {
    expect_same_payloads(*a.node_payloads(), *e.node_payloads());
    expect_same_payloads(*a.edge_payloads(), *e.edge_payloads());
  }
}

}  // namespace korvane::parquet_fixtures
