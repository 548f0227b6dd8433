// Record-batch helpers: projection and aliasing by name, empty batches,
// concatenation, the row view, decoding and the u64 cell reader.
#include <gtest/gtest.h>

#include "korvane/graph/typed/record_batches.hpp"
#include "korvane_test.hpp"
#include "parquet_fixtures.hpp"

namespace korvane {
namespace {

using namespace test_tables;
using parquet_fixtures::Weight;
using traversal::typed::ArrowRow;
using traversal::typed::PayloadField;

// Feeds in-memory batches to the typed layer's helpers and checks the resulting arrays and the
// error texts. PayloadField pairs, source name first and output name second, drive projection and
// aliasing, while the Weight and EmptyPayload record types drive decoding. Where an array or a
// batch should be shared the tests compare pointers, and where data is joined or reordered they
// compare values. The alias declared here only shortens the fixture helper that lists a batch's
// column names.
const auto names = parquet_fixtures::column_names;

TEST(RecordBatches, ProjectPresentsColumnsInRequestOrderUnderAliases) {
  // Set up with both field details so that the test can tell them apart: nullability survives
  // projection, field metadata does not.
  Column weight = column("w", i64_array({1, 2}));
  weight.nullable = false;
  weight.metadata = ::arrow::key_value_metadata({"k"}, {"v"});
  auto batch = make_batch({column("a", str_array({"x", "y"})), weight});
  // w is requested twice under different names and ahead of a, so one source column may feed
  // several outputs and the request order replaces the batch order.
  const std::vector<PayloadField> fields{PayloadField::aliased("w", "weight"), PayloadField::aliased("w", "w2"),
                                         PayloadField::aliased("a", "a")};
  ASSERT_OK_AND_ASSIGN(auto projected, traversal::typed::project_batch(batch, fields));
  EXPECT_EQ(names(*projected), (std::vector<std::string>{"weight", "w2", "a"}));
  EXPECT_EQ(projected->column(0), batch->column(1));  // shared, not copied
  EXPECT_EQ(projected->column(1), batch->column(1));
  EXPECT_FALSE(projected->schema()->field(0)->nullable());
  EXPECT_EQ(projected->schema()->field(0)->metadata(), nullptr);

  // With no fields requested there is no array to give a length, so the row count of 5 must be
  // carried over from the input.
  ASSERT_OK_AND_ASSIGN(auto no_columns, traversal::typed::project_batch(dense_nodes(5), {}));
  EXPECT_EQ(no_columns->num_columns(), 0);
  EXPECT_EQ(no_columns->num_rows(), 5);

  const std::vector<PayloadField> missing{PayloadField::aliased("zz", "zz")};
  EXPECT_ERROR(traversal::typed::project_batch(batch, missing),
               "missing payload column \"zz\": Field named 'zz' not found or not unique in the schema.");
}

TEST(RecordBatches, AliasTakesFileColumnsByName) {
  // The file order is the reverse of the requested order. Renaming by position would put 7 and 8
  // under id, which the value checks below would catch.
  auto read = make_batch({column("dest_id", u64_array({7, 8})), column("id", u64_array({0, 1}))});
  const std::vector<PayloadField> fields{PayloadField::aliased("id", "id"), PayloadField::aliased("dest_id", "dest")};
  ASSERT_OK_AND_ASSIGN(auto aliased, traversal::typed::alias_batch(read, fields));
  EXPECT_EQ(names(*aliased), (std::vector<std::string>{"id", "dest"}));
  EXPECT_TRUE(aliased->column(0)->Equals(*u64_array({0, 1})));
  EXPECT_TRUE(aliased->column(1)->Equals(*u64_array({7, 8})));

  // Having no rows does not excuse missing columns: the batch without columns is still refused.
  ASSERT_OK_AND_ASSIGN(auto empty, traversal::typed::empty_batch(0));
  EXPECT_ERROR(traversal::typed::alias_batch(empty, fields),
               "failed to alias parquet batch: Field named 'id' not found or not unique in the schema.");
}

TEST(RecordBatches, ConcatJoinsRowsOrSharesASingleBatch) {
  // No input is not an error; it gives a batch without columns or rows.
  ASSERT_OK_AND_ASSIGN(auto none, traversal::typed::concat_batches({}));
  EXPECT_EQ(none->num_columns(), 0);
  EXPECT_EQ(none->num_rows(), 0);

  auto first = make_batch({column("a", i32_array({1, 2})), column("s", str_array({"x", std::nullopt}))});
  ASSERT_OK_AND_ASSIGN(auto single, traversal::typed::concat_batches({first}));
  EXPECT_EQ(single, first);

  auto second = make_batch({column("a", i32_array({3})), column("s", str_array({"z"}))});
  ASSERT_OK_AND_ASSIGN(auto joined, traversal::typed::concat_batches({first, second}));
  // Rows follow the order of the input batches, and the null stays in row 1 between "x" and "z".
  EXPECT_TRUE(joined->Equals(*make_batch(
      {column("a", i32_array({1, 2, 3})), column("s", str_array({"x", std::nullopt, "z"}))})));

  // Column a is int32 in the first batch and a string here, so the two cannot be joined.
  auto other_type = make_batch({column("a", str_array({"q"})), column("s", str_array({"z"}))});
  auto failed = traversal::typed::concat_batches({first, other_type});
  ASSERT_FALSE(failed.ok());
  // Only the outer message is compared; the underlying reason is left open.
  EXPECT_EQ(failed.error().message(), "failed to concatenate parquet batches");
}

// Large enough that the columns are joined on the worker pool.
TEST(RecordBatches, ConcatOfLargeBatchesMatchesArrow) {
  std::vector<std::shared_ptr<::arrow::RecordBatch>> batches;
  // Makes 40 batches of 1000 rows. The numbers run from 0 to 39999 across them, so batches joined
  // in the wrong order would show, and every seventh text is null.
  for (int32_t part = 0; part < 40; ++part) {
    std::vector<std::optional<int32_t>> numbers;
    std::vector<std::optional<std::string>> texts;
    for (int32_t row = 0; row < 1000; ++row) {
      numbers.push_back(part * 1000 + row);
      texts.push_back(row % 7 == 0 ? std::nullopt : std::optional<std::string>(std::to_string(row)));
    }
    batches.push_back(make_batch({column("n", i32_array(numbers)), column("t", str_array(texts))}));
  }
  // Arrow's own concatenation is the reference result.
  const auto expected = unwrap(::arrow::ConcatenateRecordBatches(batches));
  ASSERT_OK_AND_ASSIGN(auto joined, traversal::typed::concat_batches(batches));
  EXPECT_TRUE(joined->Equals(*expected));
}

TEST(RecordBatches, ReadU64) {
  // An empty error means the read must succeed; expected is then the value, with nullopt for a
  // null cell. When error is set, expected is not looked at.
  struct Case {
    std::shared_ptr<::arrow::Array> column;
    std::optional<uint64_t> expected;
    std::string error;
  };
  // The cases cover the ends of the range, such as 255 from an unsigned byte and the largest u64.
  // A null float cell reads as null while 1.5 is refused for its type, so null is decided before
  // the column type.
  const Case cases[] = {
      {i32_array({-1}), std::nullopt, "cannot read negative value -1 as u64"},
      {i64_array({7}), 7, ""},
      {numeric_array<::arrow::Int8Type>({5}), 5, ""},
      {numeric_array<::arrow::UInt8Type>({255}), 255, ""},
      {u64_array({18446744073709551615ULL}), 18446744073709551615ULL, ""},
      {i32_array({std::nullopt}), std::nullopt, ""},
      {f64_array({std::nullopt}), std::nullopt, ""},
      {f64_array({1.5}), std::nullopt, "\"w\" must be an integer column, got Float64"},
      {json_array(::arrow::list(::arrow::int64()), "[[1]]"), std::nullopt,
       "\"w\" must be an integer column, got List(Int64)"},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.column->ToString());
    auto read = traversal::typed::read_u64(*test.column, 0, "w");
    if (test.error.empty()) {
      ASSERT_OK(read);
      EXPECT_EQ(*read, test.expected);
    } else {
      EXPECT_ERROR(read, test.error);
    }
  }
}

TEST(RecordBatches, DecodeAllAndSelectedInOrder) {
  auto batch = make_batch({column("w", i64_array({4, std::nullopt, 6}))});
  ASSERT_OK_AND_ASSIGN(auto all, traversal::typed::decode_all<Weight>(*batch));
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[0].value, 4u);
  EXPECT_EQ(all[1].value, std::nullopt);
  EXPECT_EQ(all[2].value, 6u);

  // The numbers are labels paired with batch rows 0 and 1 in order, not positions in the batch.
  // Two labels yield two records, so the third batch row is left out.
  const std::vector<uint64_t> rows{10, 20};
  ASSERT_OK_AND_ASSIGN(auto selected, traversal::typed::decode_selected<Weight>(*batch, rows));
  ASSERT_EQ(selected.size(), 2u);
  EXPECT_EQ(selected[0].first, 10u);
  EXPECT_EQ(selected[0].second.value, 4u);
  EXPECT_EQ(selected[1].first, 20u);
  EXPECT_EQ(selected[1].second.value, std::nullopt);

  // This record type needs no column, so the number of records comes from the batch's row count of
  // 4.
  ASSERT_OK_AND_ASSIGN(auto empty_records, traversal::typed::decode_all<traversal::typed::EmptyPayload>(
                                               *make_batch({}, 4)));
  EXPECT_EQ(empty_records.size(), 4u);

  // Row 0 would decode, but the negative value in row 1 fails the whole call instead of giving a
  // partial result.
  auto negative = make_batch({column("w", i64_array({1, -3}))});
  EXPECT_ERROR(traversal::typed::decode_all<Weight>(*negative), "cannot read negative value -3 as u64");
  EXPECT_ERROR(traversal::typed::decode_all<Weight>(*make_batch({column("v", i64_array({1}))})),
               "missing payload column \"w\": Field named 'w' not found or not unique in the schema.");
}

TEST(RecordBatches, RowColumnIsTheFirstOfItsName) {
  // Both columns are named w. The lookup must not reject the repeated name, and the address check
  // shows that it returns the batch's own first array.
  auto batch = make_batch({column("w", i64_array({1})), column("w", i64_array({2}))});
  ASSERT_OK_AND_ASSIGN(const ::arrow::Array& found, (ArrowRow{*batch, 0}.column("w")));
  EXPECT_EQ(&found, batch->column(0).get());
}

}  // namespace
}  // namespace korvane
