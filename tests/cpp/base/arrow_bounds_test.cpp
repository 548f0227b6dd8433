// The bounds check of variable-length layouts: offsets, string views, list
// values and struct fields, on arrays assembled from raw buffers the way a
// broken producer would hand them over.
#include "korvane/arrow/bounds.hpp"

#include <cstring>
#include <string>
#include <vector>

#include "arrow_tables.hpp"
#include "korvane_test.hpp"

namespace korvane {
namespace {

using namespace test_tables;
using ::arrow::Buffer;

// The buffer owns the text it is given, so cases can pass temporaries.
std::shared_ptr<Buffer> bytes(const std::string& text) { return Buffer::FromString(text); }

// A string view: inline when `size` <= 12, else the reference fields.
struct RawView {
  int32_t size;
  char prefix[4];
  // An inline view keeps the fifth to twelfth bytes of its text in this field and the next, so the
  // short valid texts of the cases leave both at zero, as padding.
  int32_t buffer_index;
  int32_t offset;
};
// `views` copies the structs as raw bytes, and Arrow steps through a views buffer in slots of 16
// bytes, so padding here would misplace the fields of each later view.
static_assert(sizeof(RawView) == 16);

// Builds the buffer of views, which comes second in a view array's buffer list, after the validity
// bitmap. The data buffers follow it, so buffer index 0 in a view means the third entry of the
// list.
std::shared_ptr<Buffer> views(const std::vector<RawView>& items) {
  std::string text(items.size() * sizeof(RawView), '\0');
  std::memcpy(text.data(), items.data(), text.size());
  return bytes(text);
}

struct Case {
  const char* name;
  std::shared_ptr<::arrow::Array> array;
  const char* error;  // nullptr: passes
};

TEST(ValidateBounds, Layouts) {
  // The data buffer of the view cases: 20 bytes from offset 30 would end at 50, ten past its end.
  const std::string forty(40, 'x');
  // One array with a bad first row serves both as list values and as a struct field. Its own
  // message stays the same in both, and only the prefix that tells where it sits differs.
  const auto bad_child = out_of_bounds_utf8()->data();
  // Row numbers in messages count from the start of the slice: offsets 0, 1, 1000000, 2 sliced
  // from row 1 put the bad pair 1..1000000 at row 0. A null row excuses a view with any content
  // but not bad offsets: 0b101 marks row 1 null, and its pair 1..9 is still refused. The validity
  // bitmap is counted too: 0b01 over two rows has one null, which a stated null count of 0
  // contradicts.
  const Case cases[] = {
      {"utf8 offset beyond the data", out_of_bounds_utf8(), "row 0 has offsets 0..1000000 outside the 2 data bytes"},
      {"utf8 decreasing offsets",
       raw_array(::arrow::utf8(), 3, {nullptr, buffer_of<int32_t>({0, 2, 1, 2}), bytes("ab")}),
       "row 1 has decreasing offsets 2 then 1"},
      {"large binary offset below zero inside",
       raw_array(::arrow::large_binary(), 3, {nullptr, buffer_of<int64_t>({0, -4, 1, 2}), bytes("ab")}),
       "row 0 has decreasing offsets 0 then -4"},
      {"rows count from the slice",
       raw_array(::arrow::utf8(), 3, {nullptr, buffer_of<int32_t>({0, 1, 1000000, 2}), bytes("ab")})->Slice(1, 2),
       "row 0 has offsets 1..1000000 outside the 2 data bytes"},
      {"bad offsets of a null row still count",
       raw_array(::arrow::utf8(), 3, {buffer_of<uint8_t>({0b101}), buffer_of<int32_t>({0, 1, 9, 2}), bytes("ab")}),
       "row 1 has offsets 1..9 outside the 2 data bytes"},
      {"well-formed strings", str_array({"a", std::nullopt, "bcd"}, StrKind::LargeUtf8), nullptr},
      {"view names a missing buffer",
       raw_array(::arrow::utf8_view(), 1, {nullptr, views({{20, {'x', 'x', 'x', 'x'}, 5, 0}}), bytes(forty)}),
       "row 0 views data buffer 5 but the array has 1 data buffers"},
      {"view beyond its buffer",
       raw_array(::arrow::binary_view(), 2,
                 {nullptr, views({{3, {'a', 'b', 'c', 0}, 0, 0}, {20, {'x', 'x', 'x', 'x'}, 0, 30}}), bytes(forty)}),
       "row 1 views bytes 30..50 outside the 40 bytes of data buffer 0"},
      {"negative view length", raw_array(::arrow::utf8_view(), 1, {nullptr, views({{-1, {}, 0, 0}})}),
       "row 0 has a negative view length -1"},
      {"null view may hold anything",
       raw_array(::arrow::utf8_view(), 2,
                 {buffer_of<uint8_t>({0b10}), views({{-7, {}, 9, 9}, {2, {'o', 'k', 0, 0}, 0, 0}})}),
       nullptr},
      {"list offsets beyond the values",
       raw_array(::arrow::list(::arrow::int64()), 2, {nullptr, buffer_of<int32_t>({0, 7, 3})},
                 {i64_array({1, 2, 3})->data()}),
       "row 0 has offsets 0..7 outside the 3 child values"},
      {"list values checked",
       raw_array(::arrow::large_list(::arrow::utf8()), 1, {nullptr, buffer_of<int64_t>({0, 2})}, {bad_child}),
       "in the list values: row 0 has offsets 0..1000000 outside the 2 data bytes"},
      {"struct fields checked",
       raw_array(::arrow::struct_({::arrow::field("n", ::arrow::int64()),
                                   ::arrow::field("name \"x\"", ::arrow::utf8())}),
                 2, {nullptr}, {i64_array({1, 2})->data(), bad_child}),
       "in field \"name \\\"x\\\"\": row 0 has offsets 0..1000000 outside the 2 data bytes"},
      {"nested well-formed",
       json_array(::arrow::list(::arrow::struct_({::arrow::field("s", ::arrow::utf8_view())})),
                  R"([[{"s": "a rather long text"}], null, []])"),
       nullptr},
      {"other types pass", i64_array({1, std::nullopt}), nullptr},
      {"null count of another bitmap",
       raw_array(::arrow::uint64(), 2, {buffer_of<uint8_t>({0b01}), buffer_of<uint64_t>({1, 2})}, {}, 0),
       "null count 0 disagrees with the 1 null rows of the validity bitmap"},
      {"null count of a field",
       raw_array(::arrow::struct_({::arrow::field("f", ::arrow::int32())}), 1, {nullptr},
                 {raw_array(::arrow::int32(), 1, {buffer_of<uint8_t>({0}), buffer_of<int32_t>({7})}, {}, 0)->data()}),
       "in field \"f\": null count 0 disagrees with the 1 null rows of the validity bitmap"},
      // Arrow's structural validation runs first.
      {"offsets buffer too small", raw_array(::arrow::utf8(), 2, {nullptr, buffer_of<int32_t>({0, 1}), bytes("ab")}),
       "Offsets buffer size (bytes): 8 isn't large enough for length: 2 and offset: 0"},
  };
  for (const Case& item : cases) {
    SCOPED_TRACE(item.name);
    if (item.error == nullptr) {
      EXPECT_OK(korvane::arrow::validate_bounds(*item.array));
    } else {
      EXPECT_ERROR(korvane::arrow::validate_bounds(*item.array), item.error);
    }
  }
}

// Large arrays are scanned in chunks: the first bad row is reported, however
// the rows fall into chunks.
TEST(ValidateBounds, FirstBadRowOfALargeArray) {
  constexpr int32_t kRows = 1 << 20;
  // One entry more than there are rows, as row r spans offsets[r] to offsets[r + 1].
  std::vector<int32_t> offsets(kRows + 1);
  // Each row gets one byte, so the last offset equals the data size and the untouched array
  // passes.
  for (int32_t row = 0; row <= kRows; ++row) offsets[row] = row;
  const auto data = bytes(std::string(kRows, 'x'));
  EXPECT_OK(korvane::arrow::validate_bounds(*raw_array(::arrow::utf8(), kRows, {nullptr, buffer_of(offsets), data})));
  offsets[900000] = 0;  // row 899999 decreases, row 900000 reads 0..900001
  // Row 300000 now runs from 300000 to 7. Both faults are present at once and the lower row must
  // win, so a chunk that meets row 899999 first may not settle the result.
  offsets[300001] = 7;
  EXPECT_ERROR(korvane::arrow::validate_bounds(*raw_array(::arrow::utf8(), kRows, {nullptr, buffer_of(offsets), data})),
               "row 300000 has decreasing offsets 300000 then 7");
}

TEST(ValidateBounds, ColumnsOfABatchNameTheBadColumn) {
  EXPECT_OK(korvane::arrow::validate_columns(*make_batch({column("a", str_array({"x", "y"}))})));
  // Column `a` is well formed, so the message has to name `b`, followed by the same row text that
  // the array check gives.
  EXPECT_ERROR(korvane::arrow::validate_columns(
                   *make_batch({column("a", str_array({"x", "y"})), column("b", out_of_bounds_utf8())})),
               "'b' holds invalid Arrow data: row 0 has offsets 0..1000000 outside the 2 data bytes");
}

}  // namespace
}  // namespace korvane
