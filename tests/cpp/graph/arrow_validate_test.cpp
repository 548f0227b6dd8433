// Column lookup by first exact name and the required-column check.
#include "korvane/arrow/validate.hpp"

#include "arrow_tables.hpp"
#include "korvane_test.hpp"

namespace korvane {
namespace {

using namespace test_tables;

// The leading "a" column pushes the two "id" columns to positions 1 and 2, so the expected index 1
// cannot be mistaken for a default of 0.
TEST(FindColumn, FirstOfDuplicateNamesWins) {
  auto first = u64_array({1});
  auto second = str_array({"x"});
  auto batch = make_batch({column("a", i32_array({7})), column("id", first), column("id", second)});
  EXPECT_EQ(korvane::arrow::find_column_index(*batch, "id"), 1);
  // Compares pointers, so the lookup must return the first array itself and not an equal one.
  EXPECT_EQ(korvane::arrow::find_column(*batch, "id"), first);
  EXPECT_EQ(korvane::arrow::find_field(*batch->schema(), "a"), 0);
  // Arrow's own lookup gives up on the duplicate name.
  EXPECT_EQ(batch->GetColumnByName("id"), nullptr);
}

TEST(FindColumn, ExactNameOnly) {
  // Two near misses, a capital letter and a trailing space, show that names are neither
  // case-folded nor trimmed.
  auto batch = make_batch({column("Id", u64_array({1})), column("id ", u64_array({1}))});
  EXPECT_EQ(korvane::arrow::find_column(*batch, "id"), nullptr);
  EXPECT_EQ(korvane::arrow::find_column_index(*batch, "id"), -1);
}

TEST(ValidateFieldExists, TypeOrMissingMessage) {
  // The two "w" columns differ in type, so the returned type reveals which one was read: float64
  // means the first.
  auto batch = make_batch({column("w", f64_array({1.5})), column("w", i64_array({1}))});
  ASSERT_OK_AND_ASSIGN(auto type, korvane::arrow::validate_field_exists(*batch, "w"));
  EXPECT_TRUE(type->Equals(*::arrow::float64()));
  EXPECT_ERROR(korvane::arrow::validate_field_exists(*batch, "dest"), "Missing the 'dest' column");
}

TEST(TypeText, ArrowDisplayForms) {
  EXPECT_EQ(korvane::arrow::type_text(*::arrow::int64()), "int64");
  EXPECT_EQ(korvane::arrow::type_text(*::arrow::utf8()), "string");
  EXPECT_TRUE(korvane::arrow::is_utf8_type(*::arrow::large_utf8()));
  EXPECT_TRUE(korvane::arrow::is_utf8_type(*::arrow::utf8_view()));
  EXPECT_FALSE(korvane::arrow::is_utf8_type(*::arrow::binary()));
  // A dictionary type has its own type id, so string values inside it do not make it a string
  // column.
  EXPECT_FALSE(korvane::arrow::is_utf8_type(*::arrow::dictionary(::arrow::int32(), ::arrow::utf8())));
}

// Code inside namespace korvane keeps reaching Arrow as `arrow::`.
TEST(ArrowNamespace, ArrowNamesStayReachable) {
  // Unqualified `arrow::` finds korvane::arrow first here, so this compiles only while that
  // namespace also exposes Arrow's names.
  std::shared_ptr<arrow::DataType> type = arrow::uint64();
  EXPECT_EQ(type->id(), arrow::Type::UINT64);
}

}  // namespace
}  // namespace korvane
