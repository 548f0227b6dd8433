// List literals carried as Arrow IPC stream bytes: streams written with
// Arrow's own writer, malformed streams, and one literal as Polars writes it.
#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "arrow_test_util.hpp"
#include "korvane/dsl/arrow_value.hpp"
#include "korvane_test.hpp"

namespace korvane::dsl::arrow_value {
namespace {

using arrow_test::ipc_stream;
using arrow_test::json_array;
using arrow_test::make_batch;

// The stream of one batch holding `column` as its only column.
std::vector<uint8_t> one_column_stream(const std::shared_ptr<arrow::Array>& column) {
  const auto batch = make_batch({{"literal", column}});
  return ipc_stream(batch->schema(), {batch});
}

std::string literal_debug(const std::vector<uint8_t>& bytes) {
  const Result<Value> literal = ipc_list_literal_to_value(bytes);
  return literal.ok() ? literal->debug() : "error: " + literal.error().to_string();
}

TEST(IpcListLiteral, RowsOfTheColumnBecomeItems) {
  const std::vector<std::pair<std::shared_ptr<arrow::Array>, std::string>> cases = {
      {json_array(arrow::int64(), "[1, null, 3]"), "List([I64(1), Null, I64(3)])"},
      {json_array(arrow::int64(), "[]"), "List([])"},
      {json_array(arrow::utf8_view(), R"(["short", "a string longer than twelve"])"),
       "List([Str(\"short\"), Str(\"a string longer than twelve\")])"},
      {json_array(arrow::list(arrow::float64()), "[[1.5], null, []]"), "List([List([F64(1.5)]), Null, List([])])"},
      {json_array(arrow::struct_({arrow::field("k", arrow::utf8()), arrow::field("v", arrow::uint8())}),
                  R"([{"k": "a", "v": 1}, null])"),
       "List([Struct([(\"k\", Str(\"a\")), (\"v\", U64(1))]), Null])"},
      // Items of an unsupported type fail as list elements do; an empty
      // column of that type is an empty list.
      {json_array(arrow::date32(), "[1]"), "error: unsupported list/struct value type: Date32"},
      {json_array(arrow::date32(), "[]"), "List([])"},
      {json_array(arrow::null(), "[null, null]"), "error: unsupported list/struct value type: Null"},
  };
  for (const auto& [column, expected] : cases) {
    SCOPED_TRACE(column->type()->ToString());
    EXPECT_EQ(literal_debug(one_column_stream(column)), expected);
  }
}

TEST(IpcListLiteral, OnlyTheFirstBatchIsRead) {
  const auto first = make_batch({{"x", json_array(arrow::int64(), "[1, 2]")}});
  const auto second = make_batch({{"x", json_array(arrow::int64(), "[3]")}});
  std::vector<uint8_t> bytes = ipc_stream(first->schema(), {first, second});
  EXPECT_EQ(literal_debug(bytes), "List([I64(1), I64(2)])");
  // Whatever follows the first batch is not looked at.
  const std::vector<uint8_t> single = ipc_stream(first->schema(), {first});
  std::vector<uint8_t> with_garbage(single.begin(), single.end() - 8);  // drop the end-of-stream marker
  with_garbage.insert(with_garbage.end(), {0xde, 0xad, 0xbe, 0xef, 0x01, 0x02});
  EXPECT_EQ(literal_debug(with_garbage), "List([I64(1), I64(2)])");
}

TEST(IpcListLiteral, StreamWithoutBatchIsEmpty) {
  const auto schema = arrow::schema({arrow::field("x", arrow::int64())});
  EXPECT_ERROR(ipc_list_literal_to_value(ipc_stream(schema, {})), "Polars Arrow IPC list literal is empty");
}

TEST(IpcListLiteral, BatchMustHaveOneColumn) {
  const auto two = make_batch({{"a", json_array(arrow::int64(), "[1]")}, {"b", json_array(arrow::int64(), "[2]")}});
  EXPECT_ERROR(ipc_list_literal_to_value(ipc_stream(two->schema(), {two})),
               "Polars Arrow IPC list literal expected one column, got 2 columns");
  const auto none = arrow::RecordBatch::Make(arrow::schema(arrow::FieldVector{}), 0, arrow::ArrayVector{});
  EXPECT_ERROR(ipc_list_literal_to_value(ipc_stream(none->schema(), {none})),
               "Polars Arrow IPC list literal expected one column, got 0 columns");
}

// Arrow's own error text (of the pinned pyarrow) under the literal's contexts.
TEST(IpcListLiteral, MalformedBytesFailUnderTheirContext) {
  const std::vector<uint8_t> garbage = {'n', 'o', 't', ' ', 'a', 'r', 'r', 'o', 'w', '!', '!', '!'};
  EXPECT_ERROR(ipc_list_literal_to_value(garbage),
               "invalid Polars Arrow IPC list literal: Expected to read 544501614 metadata bytes, but only read 8");
  EXPECT_ERROR(ipc_list_literal_to_value({}),
               "invalid Polars Arrow IPC list literal: Tried reading schema message, was null or length 0");

  // A stream cut inside its first batch opens, then fails reading the batch.
  const std::vector<uint8_t> whole = one_column_stream(json_array(arrow::int64(), "[1, 2, 3, 4]"));
  const auto schema_only = ipc_stream(arrow::schema({arrow::field("literal", arrow::int64())}), {});
  const size_t schema_bytes = schema_only.size() - 8;  // without the end-of-stream marker
  const std::vector<uint8_t> truncated(whole.begin(), whole.begin() + schema_bytes + 24);
  EXPECT_ERROR(ipc_list_literal_to_value(truncated),
               "invalid Polars Arrow IPC list literal batch: Expected to read 136 metadata bytes, but only read 16");
}

TEST(IpcListLiteral, BatchWithInconsistentOffsetsIsRefused) {
  // A string column whose IPC body claims offsets past its character data.
  std::vector<uint8_t> bytes = one_column_stream(json_array(arrow::utf8(), R"(["ab", "cd"])"));
  // Find the offsets 0, 2, 4 in the body and make the last one 100.
  const std::vector<uint8_t> offsets = {0, 0, 0, 0, 2, 0, 0, 0, 4, 0, 0, 0};
  auto found = std::search(bytes.begin(), bytes.end(), offsets.begin(), offsets.end());
  ASSERT_NE(found, bytes.end());
  found[8] = 100;
  EXPECT_ERROR(ipc_list_literal_to_value(bytes),
               "invalid Polars Arrow IPC list literal batch: In column 0: Invalid: Offset invariant failure: "
               "offset for slot 2 out of bounds: 100 > 4");
}

TEST(IpcListLiteral, ReadsFromUnalignedBytes) {
  const std::vector<uint8_t> bytes = one_column_stream(json_array(arrow::float64(), "[0.5, -2]"));
  // The same bytes one byte past an aligned start.
  std::vector<uint8_t> shifted(1, 0);
  shifted.insert(shifted.end(), bytes.begin(), bytes.end());
  ASSERT_OK_AND_ASSIGN(Value literal, ipc_list_literal_to_value(std::span<const uint8_t>(shifted).subspan(1)));
  EXPECT_EQ(literal.debug(), "List([F64(0.5), F64(-2.0)])");
}

// A record batch message whose metadata length is one byte too long: the
// body that follows is read one byte late, off the 8-byte grid, and would
// yield shifted values.
TEST(IpcListLiteral, MisalignedBodyIsRefused) {
  std::ifstream file(std::string(KORVANE_TEST_DATA_DIR) + "/polars_list_literal_int.json");
  const nlohmann::json expression = nlohmann::json::parse(file);
  auto bytes = expression.at("Literal").at("Scalar").at("List").get<std::vector<uint8_t>>();
  // Each message: 0xFFFFFFFF, a little-endian int32 metadata length, metadata.
  const auto length_at = [&](size_t position) {
    return static_cast<size_t>(bytes[position] | bytes[position + 1] << 8 | bytes[position + 2] << 16);
  };
  const size_t batch_length = 8 + length_at(4) + 4;
  ++bytes[batch_length];
  EXPECT_ERROR(ipc_list_literal_to_value(bytes),
               "invalid Polars Arrow IPC list literal batch: record batch buffers are not 8-byte aligned");
}

// Literals as Polars 1.44 writes them: pl.lit([1, 2, 3]) and
// pl.lit(["a", None, "a longer string than twelve"]) serialised with
// meta.serialize(format="json"); Polars sends strings as string views.
TEST(IpcListLiteral, ReadsTheBytesPolarsWrites) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"polars_list_literal_int.json", "List([I64(1), I64(2), I64(3)])"},
      {"polars_list_literal_str.json", "List([Str(\"a\"), Null, Str(\"a longer string than twelve\")])"},
  };
  for (const auto& [file_name, expected] : cases) {
    std::ifstream file(std::string(KORVANE_TEST_DATA_DIR) + "/" + file_name);
    ASSERT_TRUE(file.good()) << file_name;
    const nlohmann::json expression = nlohmann::json::parse(file);
    const auto bytes = expression.at("Literal").at("Scalar").at("List").get<std::vector<uint8_t>>();
    EXPECT_EQ(literal_debug(bytes), expected) << file_name;
  }
}

}  // namespace
}  // namespace korvane::dsl::arrow_value
