// Column readers: binding by name and type, reading every alternative (nulls,
// widenings, string views, lists, structs, sliced arrays), the generic row
// reader and the debug spelling of Arrow types.
#include "korvane/dsl/arrow_value.hpp"

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "arrow_test_util.hpp"
#include "korvane_test.hpp"

namespace korvane::dsl::arrow_value {
namespace {

using arrow_test::build_array;
using arrow_test::json_array;
using arrow_test::make_batch;
using Kind = ColumnReader::Kind;

// Every cell of the reader's column in debug form, separated by " | ".
std::string read_all(const ColumnReader& reader) {
  // Failed cells are written into the output as "error: ..." instead of ending the test, so one
  // expected string can cover good, null and failing cells side by side. A column without rows
  // gives an empty string.
  std::string out;
  for (int64_t row = 0; row < reader.length(); ++row) {
    if (row > 0) out += " | ";
    const Result<Value> cell = reader.value(static_cast<uint64_t>(row));
    out += cell.ok() ? cell->debug() : "error: " + cell.error().to_string();
  }
  return out;
}

// Wraps the array as the only column, named "c", which is why the bind errors expected below quote
// "c". The batch is a temporary that is gone once this returns, so a reader obtained here has to
// keep its column alive by itself.
Result<ColumnReader> bind_column(const std::shared_ptr<arrow::Array>& array) {
  return ColumnReader::bind(*make_batch({{"c", array}}), "c");
}

TEST(ColumnReaderBind, MissingColumnIsNamedInQuotes) {
  // A node column asked for on the edge payload table.
  const auto nodes = make_batch({{"weight", json_array(arrow::int64(), "[1]")}});
  // The two tables differ only in their column name, so the same request succeeds on one and fails
  // on the other.
  const auto edges = make_batch({{"cost", json_array(arrow::int64(), "[1]")}});
  EXPECT_OK(ColumnReader::bind(*nodes, "weight"));
  EXPECT_ERROR(ColumnReader::bind(*edges, "weight"), "column \"weight\" is missing");
  // Names are matched with their case: "Cost" does not find "cost".
  EXPECT_ERROR(ColumnReader::bind(*edges, "Cost"), "column \"Cost\" is missing");
  // A quote inside the name is escaped in the message, so a"b is reported as "a\"b".
  EXPECT_ERROR(ColumnReader::bind(*edges, "a\"b"), "column \"a\\\"b\" is missing");
}

TEST(ColumnReaderBind, TakesTheFirstColumnOfThatName) {
  // The two columns share a name but not a type, so the bound kind shows which one was taken.
  // Arrow's Schema::GetFieldIndex returns -1 for a duplicated name, so a lookup built on it would
  // report this column as missing.
  const auto batch = make_batch({{"x", json_array(arrow::utf8(), R"(["first"])")},
                                 {"x", json_array(arrow::int64(), "[2]")}});
  ASSERT_OK_AND_ASSIGN(ColumnReader reader, ColumnReader::bind(*batch, "x"));
  EXPECT_EQ(reader.kind(), Kind::Utf8);
  EXPECT_EQ(read_all(reader), "Str(\"first\")");
}

TEST(ColumnReaderBind, ChoosesTheAlternativeByArrowType) {
  // Types that differ only in width or offset size (Utf8 and LargeUtf8, List and LargeList) have
  // separate kinds, because their buffers are laid out differently and cannot be read by the same
  // code.
  const std::vector<std::pair<std::shared_ptr<arrow::DataType>, Kind>> cases = {
      {arrow::boolean(), Kind::Boolean},
      {arrow::int8(), Kind::Int8},
      {arrow::int16(), Kind::Int16},
      {arrow::int32(), Kind::Int32},
      {arrow::int64(), Kind::Int64},
      {arrow::uint8(), Kind::UInt8},
      {arrow::uint16(), Kind::UInt16},
      {arrow::uint32(), Kind::UInt32},
      {arrow::uint64(), Kind::UInt64},
      {arrow::float32(), Kind::Float32},
      {arrow::float64(), Kind::Float64},
      {arrow::utf8(), Kind::Utf8},
      {arrow::large_utf8(), Kind::LargeUtf8},
      {arrow::utf8_view(), Kind::Utf8View},
      {arrow::list(arrow::int64()), Kind::List},
      {arrow::large_list(arrow::utf8()), Kind::LargeList},
      {arrow::struct_({arrow::field("a", arrow::int64())}), Kind::Struct},
  };
  for (const auto& [type, kind] : cases) {
    SCOPED_TRACE(type->ToString());
    // A single null cell is enough: the kind follows from the column's type, not its values, and
    // the same cell then checks the null path of that alternative.
    ASSERT_OK_AND_ASSIGN(ColumnReader reader, bind_column(json_array(type, "[null]")));
    EXPECT_EQ(reader.kind(), kind);
    EXPECT_EQ(read_all(reader), "Null");
  }
}

TEST(ColumnReaderBind, RefusesOtherArrowTypes) {
  // These types fail at bind time, before a row is read, and the error names the column. An
  // unsupported type nested in a list or struct is different: there the bind succeeds and reading
  // a cell fails with another message.
  const std::vector<std::pair<std::shared_ptr<arrow::Array>, std::string>> cases = {
      {json_array(arrow::float16(), "[1.5]"), "Float16"},
      {json_array(arrow::date32(), "[1]"), "Date32"},
      {arrow_test::unwrap(arrow::json::DictArrayFromJSONString(arrow::dictionary(arrow::int32(), arrow::utf8()),
                                                            "[0, 1]", R"(["a", "b"])")),
       "Dictionary(Int32, Utf8)"},
      {json_array(arrow::null(), "[null]"), "Null"},
      {json_array(arrow::binary(), R"(["a"])"), "Binary"},
      {json_array(arrow::timestamp(arrow::TimeUnit::MILLI), "[1]"), "Timestamp(Millisecond, None)"},
      {json_array(arrow::decimal128(10, 2), R"(["1.25"])"), "Decimal128(10, 2)"},
      {json_array(arrow::fixed_size_list(arrow::int64(), 2), "[[1, 2]]"), "FixedSizeList(Int64, 2)"},
  };
  for (const auto& [array, spelling] : cases) {
    EXPECT_ERROR(bind_column(array), "unsupported DSL column type for \"c\": " + spelling);
  }
}

TEST(ColumnReaderBind, RefusesAnArrayWhoseBuffersDoNotFitItsType) {
  // Three Int64 cells without a values buffer.
  const auto broken = arrow::MakeArray(arrow::ArrayData::Make(arrow::int64(), 3, {nullptr, nullptr}, 0));
  // The first missing buffer is legal, since Arrow reads an absent validity bitmap as "no nulls".
  // The second is the values buffer, which three 8-byte cells cannot do without.
  EXPECT_ERROR(bind_column(broken), "column \"c\" does not match its Arrow type");
  // A string column whose offsets run past its data.
  auto offsets = arrow::Buffer::FromVector(std::vector<int32_t>{0, 2, 50});
  // Two strings need three offsets, and three are given, so only their values are wrong: the
  // second string claims bytes 2 to 50 of a buffer that holds 4. Bind has to refuse this, because
  // reading that cell would run past the buffer.
  auto chars = arrow::Buffer::FromString("abcd");
  const auto overrun =
      arrow::MakeArray(arrow::ArrayData::Make(arrow::utf8(), 2, {nullptr, offsets, chars}, 0));
  EXPECT_ERROR(bind_column(overrun), "column \"c\" does not match its Arrow type");
}

TEST(ColumnReaderRead, ScalarAlternativesWidenExactly) {
  // Signed integers of each width become I64 and unsigned ones U64, so the largest uint64 keeps
  // its value instead of turning negative. A float32 is widened without rounding back to its short
  // decimal form: 0.1f prints as 0.10000000149011612, while the double 0.1 prints as 0.1. The
  // float columns come from build_array so that NaN, -0.0 and infinity are given as C++ values.
  const std::vector<std::pair<std::shared_ptr<arrow::Array>, std::string>> cases = {
      {json_array(arrow::boolean(), "[true, null, false]"), "Bool(true) | Null | Bool(false)"},
      {json_array(arrow::int8(), "[-1, -128, 127, null]"), "I64(-1) | I64(-128) | I64(127) | Null"},
      {json_array(arrow::int16(), "[-32768, 5]"), "I64(-32768) | I64(5)"},
      {json_array(arrow::int32(), "[-2147483648, null]"), "I64(-2147483648) | Null"},
      {json_array(arrow::int64(), "[-9223372036854775808, 9223372036854775807]"),
       "I64(-9223372036854775808) | I64(9223372036854775807)"},
      {json_array(arrow::uint8(), "[255, 0]"), "U64(255) | U64(0)"},
      {json_array(arrow::uint16(), "[65535]"), "U64(65535)"},
      {json_array(arrow::uint32(), "[4294967295, null]"), "U64(4294967295) | Null"},
      {json_array(arrow::uint64(), "[18446744073709551615]"), "U64(18446744073709551615)"},
      {build_array<arrow::FloatBuilder, float>({0.1f, -0.0f, std::nanf(""), std::nullopt}),
       "F64(0.10000000149011612) | F64(-0.0) | F64(NaN) | Null"},
      {build_array<arrow::DoubleBuilder, double>({0.1, -std::numeric_limits<double>::infinity(), std::nullopt}),
       "F64(0.1) | F64(-inf) | Null"},
      {json_array(arrow::utf8(), R"(["a", null, "", "é"])"), "Str(\"a\") | Null | Str(\"\") | Str(\"é\")"},
      {json_array(arrow::large_utf8(), R"(["long text", null])"), "Str(\"long text\") | Null"},
  };
  for (const auto& [array, expected] : cases) {
    SCOPED_TRACE(array->type()->ToString());
    ASSERT_OK_AND_ASSIGN(ColumnReader reader, bind_column(array));
    EXPECT_EQ(read_all(reader), expected);
  }
}

TEST(ColumnReaderRead, StringViewsInlineAndInBuffers) {
  // 12 bytes fit in the view; 13 bytes and more live in a data buffer.
  const std::string twelve = "abcdefghijkl";
  // One byte over the inline limit, so this cell and the one before it take the two different
  // paths through the view layout.
  const std::string thirteen = "abcdefghijklm";
  const std::string long_text(300, 'z');
  const auto array = json_array(arrow::utf8_view(),
                                "[\"" + twelve + "\", \"" + thirteen + "\", null, \"\", \"" + long_text + "\"]");
  ASSERT_OK_AND_ASSIGN(ColumnReader reader, bind_column(array));
  EXPECT_EQ(read_all(reader), "Str(\"" + twelve + "\") | Str(\"" + thirteen + "\") | Null | Str(\"\") | Str(\"" +
                                  long_text + "\")");
}

TEST(ColumnReaderRead, StringViewsAcrossSeveralDataBuffers) {
  // Views that point into the second of two data buffers, at an offset.
  arrow::StringViewBuilder builder;
  // Each 30-byte text is too long to be stored inline. Two of them fill 60 of a block's 64 bytes
  // and the third no longer fits, so the six texts spread over three blocks, and the second text
  // of a block starts at offset 30.
  builder.SetBlockSize(64);
  std::vector<std::string> texts;
  // Each text repeats its own letter, so a read from the wrong buffer or the wrong offset gives a
  // visibly different string.
  for (int index = 0; index < 6; ++index) texts.push_back(std::string(30, static_cast<char>('a' + index)));
  for (const auto& text : texts) ASSERT_TRUE(builder.Append(text).ok());
  std::shared_ptr<arrow::Array> array;
  ASSERT_TRUE(builder.Finish(&array).ok());
  // Buffers 0 and 1 are the validity bitmap and the views, and the data buffers follow. More than
  // three in total therefore proves that there are at least two data buffers; without this check
  // the test could pass without covering that case.
  ASSERT_GT(array->data()->buffers.size(), 3u);
  ASSERT_OK_AND_ASSIGN(ColumnReader reader, bind_column(array));
  for (size_t row = 0; row < texts.size(); ++row) {
    ASSERT_OK_AND_ASSIGN(Value cell, reader.value(row));
    EXPECT_EQ(cell.str_value(), texts[row]);
  }
}

TEST(ColumnReaderRead, ListsSliceTheirChild) {
  // The child array is [1, null, 3, 4] and the offsets are 0, 3, 3, 3, 4. The empty and the null
  // cell both span no children, so only the validity bitmap tells them apart, and the last cell
  // has to start at child 3.
  const auto lists = json_array(arrow::list(arrow::int64()), "[[1, null, 3], [], null, [4]]");
  ASSERT_OK_AND_ASSIGN(ColumnReader reader, bind_column(lists));
  EXPECT_EQ(read_all(reader), "List([I64(1), Null, I64(3)]) | List([]) | Null | List([I64(4)])");

  // The outer list uses 64-bit offsets and the inner one 32-bit offsets, so each level has to be
  // read with its own width. A null inner list stays an item of the outer list.
  const auto nested = json_array(arrow::large_list(arrow::list(arrow::utf8())), R"([[["a"], null, []], []])");
  ASSERT_OK_AND_ASSIGN(ColumnReader nested_reader, bind_column(nested));
  EXPECT_EQ(read_all(nested_reader), "List([List([Str(\"a\")]), Null, List([])]) | List([])");
}

TEST(ColumnReaderRead, ListOfAnUnsupportedTypeFailsOnlyForNonEmptyCells) {
  // The element type plays no part in binding. It matters only once a cell has an element to
  // convert, so the empty and the null cell read normally and only [1, 2] fails.
  const auto dates = json_array(arrow::list(arrow::date32()), "[[], [1, 2], null]");
  ASSERT_OK_AND_ASSIGN(ColumnReader reader, bind_column(dates));
  EXPECT_EQ(reader.kind(), Kind::List);
  EXPECT_EQ(read_all(reader), "List([]) | error: unsupported list/struct value type: Date32 | Null");
  // A failed read leaves the reader usable.
  ASSERT_OK_AND_ASSIGN(Value first, reader.value(0));
  EXPECT_EQ(first.debug(), "List([])");
}

TEST(ColumnReaderRead, StructsKeepFieldOrderAndNullCells) {
  // Two fields are called "b", with different types. Both must survive in their positions, which a
  // map keyed by name or a lookup by name would not manage.
  const auto type = arrow::struct_({arrow::field("b", arrow::int64()), arrow::field("a", arrow::utf8()),
                                    arrow::field("b", arrow::boolean())});
  // The rows are written as JSON arrays, which fill the fields by position; objects could not
  // address the two "b" fields separately.
  const auto structs = json_array(type, R"([[1, "x", true], null, [null, "y", false]])");
  ASSERT_OK_AND_ASSIGN(ColumnReader reader, bind_column(structs));
  EXPECT_EQ(read_all(reader),
            "Struct([(\"b\", I64(1)), (\"a\", Str(\"x\")), (\"b\", Bool(true))]) | Null | "
            "Struct([(\"b\", Null), (\"a\", Str(\"y\")), (\"b\", Bool(false))])");

  // A struct without fields has no child array to take a length or validity from, so the row count
  // and the null cell must come from the struct array itself.
  const auto empty = json_array(arrow::struct_({}), "[{}, null]");
  ASSERT_OK_AND_ASSIGN(ColumnReader empty_reader, bind_column(empty));
  EXPECT_EQ(read_all(empty_reader), "Struct([]) | Null");
}

TEST(ColumnReaderRead, StructFieldOfAnUnsupportedTypeFailsWhenRead) {
  const auto type = arrow::struct_({arrow::field("n", arrow::int64()), arrow::field("d", arrow::date64())});
  const auto structs = json_array(type, R"([{"n": 1, "d": null}, null])");
  ASSERT_OK_AND_ASSIGN(ColumnReader reader, bind_column(structs));
  // The "d" cell of the first row is null and still fails, because a field's type is checked
  // before its validity. The second row is null as a whole, so its fields are never reached.
  EXPECT_EQ(read_all(reader), "error: unsupported list/struct value type: Date64 | Null");
}

// Every column, sliced to start at its second cell, reads the same cells as
// the whole column from its second cell on.
TEST(ColumnReaderRead, SlicedColumnsReadFromTheirOffset) {
  // Booleans are packed as bits, so a slice offset has to be applied in bits rather than bytes;
  // ten of them make the column span two bytes. In the other columns the null sits at row 2, which
  // becomes row 1 of the slice.
  const std::vector<std::shared_ptr<arrow::Array>> columns = {
      json_array(arrow::boolean(), "[true, false, null, true, false, true, false, true, false, true]"),
      json_array(arrow::int8(), "[1, -2, null, 4]"),
      json_array(arrow::int16(), "[1, -2, null, 4]"),
      json_array(arrow::int32(), "[1, -2, null, 4]"),
      json_array(arrow::int64(), "[1, -2, null, 4]"),
      json_array(arrow::uint8(), "[1, 2, null, 4]"),
      json_array(arrow::uint16(), "[1, 2, null, 4]"),
      json_array(arrow::uint32(), "[1, 2, null, 4]"),
      json_array(arrow::uint64(), "[1, 2, null, 4]"),
      json_array(arrow::float32(), "[1.5, 2.5, null, 4.5]"),
      json_array(arrow::float64(), "[1.5, 2.5, null, 4.5]"),
      json_array(arrow::utf8(), R"(["a", "bc", null, "def"])"),
      json_array(arrow::large_utf8(), R"(["a", "bc", null, "def"])"),
      json_array(arrow::utf8_view(), R"(["a", "bcdefghijklmnop", null, "def"])"),
      json_array(arrow::list(arrow::int32()), "[[1], [2, 3], null, []]"),
      json_array(arrow::large_list(arrow::int32()), "[[1], [2, 3], null, []]"),
      json_array(arrow::struct_({arrow::field("a", arrow::int32()), arrow::field("s", arrow::utf8())}),
                 R"([[1, "x"], [null, "y"], null, [4, null]])"),
  };
  for (const auto& whole : columns) {
    SCOPED_TRACE(whole->type()->ToString());
    // Slice copies nothing: it shares the buffers and records an offset of 1. A reader that goes
    // to the buffers directly and forgets this offset would return the cells of one row earlier.
    const auto sliced = whole->Slice(1);
    ASSERT_OK_AND_ASSIGN(ColumnReader reader, bind_column(sliced));
    // The loop below is bounded by the reader's length, so that length must be the slice's and not
    // the one of the underlying buffers.
    ASSERT_EQ(reader.length(), whole->length() - 1);
    for (int64_t row = 0; row < reader.length(); ++row) {
      ASSERT_OK_AND_ASSIGN(Value from_reader, reader.value(static_cast<uint64_t>(row)));
      // Each cell is read three ways: by the bound reader and the generic reader on the slice, and
      // by the generic reader on the whole array one row further on. Row 1 of the slice, for
      // example, is compared with row 2 of the whole, the null cell.
      ASSERT_OK_AND_ASSIGN(Value from_array, array_row_to_value(*sliced, static_cast<uint64_t>(row)));
      ASSERT_OK_AND_ASSIGN(Value from_whole, array_row_to_value(*whole, static_cast<uint64_t>(row + 1)));
      EXPECT_EQ(from_reader.debug(), from_whole.debug()) << "row " << row;
      EXPECT_EQ(from_array.debug(), from_whole.debug()) << "row " << row;
    }
  }
}

TEST(ColumnReaderRead, CopiesShareTheColumnAndOutliveTheBatch) {
  // Declared outside the block so that it outlives the batch, the array and the reader it is
  // copied from.
  std::optional<ColumnReader> copy;
  {
    const auto batch = make_batch({{"s", json_array(arrow::utf8(), R"(["kept"])")}});
    ASSERT_OK_AND_ASSIGN(ColumnReader reader, ColumnReader::bind(*batch, "s"));
    copy = reader;
  }
  // By now the copy is the last owner of the column's buffers. If it only borrowed them, this read
  // would use freed memory.
  ASSERT_OK_AND_ASSIGN(Value cell, copy->value(0));
  EXPECT_EQ(cell.debug(), "Str(\"kept\")");
}

TEST(ColumnReaderRead, RowOutsideTheColumnIsAProgrammingError) {
  ASSERT_OK_AND_ASSIGN(ColumnReader reader, bind_column(json_array(arrow::int64(), "[1, 2]")));
  // A row out of range is a caller's mistake and is thrown, whereas bad data comes back as an
  // error in the Result. The exception is caught by hand because its text is compared too, not
  // just its type.
  try {
    (void)reader.value(2);
    ADD_FAILURE() << "expected a programming error";
  } catch (const ProgrammingError& error) {
    EXPECT_STREQ(error.what(), "index out of bounds: the len is 2 but the index is 2");
  }
  // The generic reader has the same bound: row 1 of a one-row array is already outside.
  EXPECT_THROW((void)array_row_to_value(*json_array(arrow::utf8(), R"(["a"])"), 1), ProgrammingError);
}

TEST(ArrayRowToValue, RecognisesTypesBeforeValidity) {
  // A null cell of an unsupported type fails like any other cell of it.
  EXPECT_ERROR(array_row_to_value(*json_array(arrow::null(), "[null]"), 0),
               "unsupported list/struct value type: Null");
  // The cell is null, yet the result is an error and not Null: the type is looked at first.
  EXPECT_ERROR(array_row_to_value(*json_array(arrow::date32(), "[null]"), 0),
               "unsupported list/struct value type: Date32");
  // The list itself is supported, so the error comes from its element and names Binary, not the
  // list type.
  EXPECT_ERROR(array_row_to_value(*json_array(arrow::list(arrow::binary()), R"([["x"]])"), 0),
               "unsupported list/struct value type: Binary");
  // For a supported type the validity check is reached, and the null cell is a successful read of
  // Null.
  ASSERT_OK_AND_ASSIGN(Value null_cell, array_row_to_value(*json_array(arrow::int64(), "[null]"), 0));
  EXPECT_TRUE(null_cell.is_null());
}

TEST(ArrayRowToValue, ArrayToValuesStopsAtTheFirstError) {
  ASSERT_OK_AND_ASSIGN(ValueList values, array_to_values(*json_array(arrow::uint8(), "[1, null, 3]")));
  EXPECT_EQ(Value::list(values).debug(), "List([U64(1), Null, U64(3)])");
  // An empty array succeeds with an empty list; having no rows is not an error.
  ASSERT_OK_AND_ASSIGN(ValueList none, array_to_values(*json_array(arrow::utf8(), "[]")));
  EXPECT_TRUE(none.empty());
  // The first cell is an empty list and would read well on its own, but one failing cell makes the
  // whole call return an error, with no partial list of values.
  const auto lists = json_array(arrow::list(arrow::time32(arrow::TimeUnit::SECOND)), "[[], [1], [2]]");
  EXPECT_ERROR(array_to_values(*lists), "unsupported list/struct value type: Time32(Second)");
}

TEST(ArrayRowToValue, StructRowIgnoresTheStructValidity) {
  const auto type = arrow::struct_({arrow::field("a", arrow::int64())});
  const auto structs = json_array(type, R"([{"a": 1}, null])");
  // The cast is valid because the array was built with a struct type. The reference borrows from
  // `structs`, which has to stay alive while it is used.
  const auto& struct_array = static_cast<const arrow::StructArray&>(*structs);
  // Row 1 is a null struct, but struct_row_to_value goes straight to the fields and returns a
  // Struct. A caller that wants Null for such a row has to check validity first or go through
  // array_row_to_value, as is done further down.
  ASSERT_OK_AND_ASSIGN(Value null_row_as_struct, struct_row_to_value(struct_array, 1));
  EXPECT_TRUE(null_row_as_struct.is_struct());
  // An assertion rather than an expectation, because the next line indexes the first field.
  ASSERT_EQ(null_row_as_struct.struct_fields().size(), 1u);
  EXPECT_EQ(null_row_as_struct.struct_fields()[0].first, "a");
  ASSERT_OK_AND_ASSIGN(Value through_generic, array_row_to_value(*structs, 1));
  EXPECT_TRUE(through_generic.is_null());
  ASSERT_OK_AND_ASSIGN(Value first, struct_row_to_value(struct_array, 0));
  EXPECT_EQ(first.debug(), "Struct([(\"a\", I64(1))])");
}

TEST(ArrowTypeDebug, SpellsEveryKindOfType) {
  // The refusal errors expected in the tests above use these same spellings, for example
  // "Dictionary(Int32, Utf8)" and "Decimal128(10, 2)". Struct and union fields are spelled with
  // their quoted names, so "b c" stays readable, while lists and maps show only the types they
  // hold. A timestamp without a time zone says None instead of leaving the part out.
  const std::vector<std::pair<std::shared_ptr<arrow::DataType>, std::string>> cases = {
      {arrow::null(), "Null"},
      {arrow::boolean(), "Boolean"},
      {arrow::uint32(), "UInt32"},
      {arrow::float16(), "Float16"},
      {arrow::float64(), "Float64"},
      {arrow::utf8(), "Utf8"},
      {arrow::large_utf8(), "LargeUtf8"},
      {arrow::utf8_view(), "Utf8View"},
      {arrow::binary(), "Binary"},
      {arrow::large_binary(), "LargeBinary"},
      {arrow::binary_view(), "BinaryView"},
      {arrow::fixed_size_binary(16), "FixedSizeBinary(16)"},
      {arrow::date32(), "Date32"},
      {arrow::date64(), "Date64"},
      {arrow::timestamp(arrow::TimeUnit::MICRO, "UTC"), "Timestamp(Microsecond, Some(\"UTC\"))"},
      {arrow::timestamp(arrow::TimeUnit::NANO), "Timestamp(Nanosecond, None)"},
      {arrow::time32(arrow::TimeUnit::MILLI), "Time32(Millisecond)"},
      {arrow::time64(arrow::TimeUnit::NANO), "Time64(Nanosecond)"},
      {arrow::duration(arrow::TimeUnit::SECOND), "Duration(Second)"},
      {arrow::month_interval(), "Interval(YearMonth)"},
      {arrow::day_time_interval(), "Interval(DayTime)"},
      {arrow::month_day_nano_interval(), "Interval(MonthDayNano)"},
      {arrow::decimal32(5, 1), "Decimal32(5, 1)"},
      {arrow::decimal64(12, 3), "Decimal64(12, 3)"},
      {arrow::decimal128(10, 2), "Decimal128(10, 2)"},
      {arrow::decimal256(40, 0), "Decimal256(40, 0)"},
      {arrow::list(arrow::int64()), "List(Int64)"},
      {arrow::large_list(arrow::list(arrow::utf8())), "LargeList(List(Utf8))"},
      {arrow::list_view(arrow::int8()), "ListView(Int8)"},
      {arrow::large_list_view(arrow::int8()), "LargeListView(Int8)"},
      {arrow::fixed_size_list(arrow::int64(), 3), "FixedSizeList(Int64, 3)"},
      {arrow::map(arrow::utf8(), arrow::int64()), "Map(Utf8, Int64)"},
      {arrow::struct_({arrow::field("a", arrow::int64()), arrow::field("b c", arrow::utf8())}),
       "Struct(\"a\": Int64, \"b c\": Utf8)"},
      {arrow::struct_({}), "Struct()"},
      {arrow::sparse_union({arrow::field("i", arrow::int64())}), "SparseUnion(\"i\": Int64)"},
      {arrow::dense_union({arrow::field("i", arrow::int64()), arrow::field("s", arrow::utf8())}),
       "DenseUnion(\"i\": Int64, \"s\": Utf8)"},
      {arrow::dictionary(arrow::int32(), arrow::utf8()), "Dictionary(Int32, Utf8)"},
      {arrow::run_end_encoded(arrow::int32(), arrow::utf8()), "RunEndEncoded(Int32, Utf8)"},
  };
  for (const auto& [type, spelling] : cases) {
    EXPECT_EQ(arrow_type_debug(*type), spelling);
  }
}

}  // namespace
}  // namespace korvane::dsl::arrow_value
