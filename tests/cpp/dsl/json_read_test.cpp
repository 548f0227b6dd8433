/*
 * Checks how read() turns JSON text into a json value or an error, at the points where results are
 * easily changed: the kind chosen for a number, the sign of zero, repeated keys, the messages for
 * bad text and the nesting limit. Numbers go through a table of texts with the kind and value
 * expected. The limit is tried at kMaxDepth, one level past it, and then with far deeper input.
 */
#include "korvane/json_read.hpp"

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "korvane_test.hpp"

namespace korvane::json {
namespace {

using nlohmann::json;

enum class Kind { Unsigned, Signed, Float };

struct NumberCase {
  const char* text;
  Kind kind;
  double value;  // the expected value (exact for every case below)
  // Consulted just for Float cases whose value is zero.
  bool negative_zero = false;
};

// The kind follows from the text and the range. An integer zero cannot hold a sign, so -0 becomes
// a float. -9223372036854775808 is the lowest int64_t and stays Signed, while one below it becomes
// a float; 18446744073709551616 is one past the highest uint64_t and does too.
TEST(JsonRead, NumbersKeepTheirThreeKinds) {
  const NumberCase cases[] = {
      {"0", Kind::Unsigned, 0},
      {"7", Kind::Unsigned, 7},
      {"-7", Kind::Signed, -7},
      {"-0", Kind::Float, 0, true},
      {"-0.0", Kind::Float, 0, true},
      {"-0e0", Kind::Float, 0, true},
      {"0.0", Kind::Float, 0},
      {"5.0", Kind::Float, 5},
      {"1e2", Kind::Float, 100},
      {"-9223372036854775808", Kind::Signed, -9223372036854775808.0},
      {"-9223372036854775809", Kind::Float, -9223372036854775809.0},
      {"18446744073709551616", Kind::Float, 18446744073709551616.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    ASSERT_OK_AND_ASSIGN(json value, read(c.text));
    switch (c.kind) {
      case Kind::Unsigned:
        ASSERT_TRUE(value.is_number_unsigned());
        EXPECT_EQ(static_cast<double>(value.get<uint64_t>()), c.value);
        break;
      case Kind::Signed:
        // The library counts unsigned numbers as integers as well, so the second condition is what
        // proves the value is signed.
        ASSERT_TRUE(value.is_number_integer() && !value.is_number_unsigned());
        EXPECT_EQ(static_cast<double>(value.get<int64_t>()), c.value);
        break;
      case Kind::Float:
        ASSERT_TRUE(value.is_number_float());
        EXPECT_EQ(value.get<double>(), c.value);
        // -0.0 and 0.0 compare equal, so the check above cannot tell them apart and the sign bit
        // is tested separately.
        if (c.value == 0) {
          EXPECT_EQ(std::signbit(value.get<double>()), c.negative_zero);
        }
        break;
    }
  }
  // Kept out of the table because a double cannot hold 2^64 - 1 exactly; the comparison has to be
  // made in uint64_t.
  ASSERT_OK_AND_ASSIGN(json largest, read("18446744073709551615"));
  ASSERT_TRUE(largest.is_number_unsigned());
  EXPECT_EQ(largest.get<uint64_t>(), std::numeric_limits<uint64_t>::max());
}

TEST(JsonRead, NegativeZeroIsAFloatInsideContainersToo) {
  ASSERT_OK_AND_ASSIGN(json value, read(R"({"a": [-0, 0, -1], "b": {"c": -0}})"));
  const json& items = value["a"];
  EXPECT_TRUE(items[0].is_number_float());
  EXPECT_TRUE(std::signbit(items[0].get<double>()));
  EXPECT_TRUE(items[1].is_number_unsigned());
  EXPECT_EQ(items[2].get<int64_t>(), -1);
  EXPECT_TRUE(value["b"]["c"].is_number_float());
}

TEST(JsonRead, ObjectsAreSortedAndARepeatedKeyKeepsItsLastValue) {
  ASSERT_OK_AND_ASSIGN(json value, read(R"({"b": 1, "a": {"x": 1}, "a": 2, "c": 3, "c": {"y": [1]}})"));
  // The object first stored under a gives way to 2, and the 3 under c gives way to an object, so a
  // later value replaces an earlier one whatever their types.
  EXPECT_EQ(value.dump(), R"({"a":2,"b":1,"c":{"y":[1]}})");
}

TEST(JsonRead, StringsLiteralsAndEmptyContainers) {
  ASSERT_OK_AND_ASSIGN(json value, read(" [\"a\\u00e9\\n\", true, false, null, [], {}] "));
  EXPECT_EQ(value[0].get<std::string>(), "a\xc3\xa9\n");
  EXPECT_EQ(value.dump(), "[\"a\xc3\xa9\\n\",true,false,null,[],{}]");
}

TEST(JsonRead, InvalidTextFailsWithTheReadersMessage) {
  const std::pair<const char*, const char*> cases[] = {
      {"", "[json.exception.parse_error.101] parse error at line 1, column 1: syntax error while parsing value - "
           "unexpected end of input; expected '[', '{', or a literal"},
      {"-00", "[json.exception.parse_error.101] parse error at line 1, column 3: syntax error while parsing value - "
              "unexpected number literal; expected end of input"},
      {"[1,\n 2,\n x]", "[json.exception.parse_error.101] parse error at line 3, column 2: syntax error while "
                        "parsing value - invalid literal; last read: '2,<U+000A> x'"},
      {"{\"a\":1,}", "[json.exception.parse_error.101] parse error at line 1, column 8: syntax error while parsing "
                     "object key - unexpected '}'; expected string literal"},
      {"1e400", "[json.exception.out_of_range.406] number overflow parsing '1e400'"},
  };
  for (const auto& [text, message] : cases) {
    SCOPED_TRACE(text);
    EXPECT_ERROR(read(text), message);
  }
}

std::string nested_arrays(size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

TEST(JsonRead, NestingIsBounded) {
  ASSERT_OK_AND_ASSIGN(json deepest, read(nested_arrays(kMaxDepth)));
  EXPECT_TRUE(deepest.is_array());

  EXPECT_ERROR(read(nested_arrays(kMaxDepth + 1)), "JSON text is nested deeper than 512 levels");

  std::string objects;
  // The loop includes kMaxDepth itself, so it opens kMaxDepth + 1 objects, one more than allowed;
  // the closing braces match that count.
  for (size_t level = 0; level <= kMaxDepth; ++level) objects += "{\"a\":";
  objects += '1';
  objects.append(kMaxDepth + 1, '}');
  EXPECT_ERROR(read(objects), "JSON text is nested deeper than 512 levels");

  // Far deeper input, closed or not, ends in the same error without
  // exhausting the stack.
  EXPECT_ERROR(read(nested_arrays(100000)), "JSON text is nested deeper than 512 levels");
  // The depth error wins over the missing brackets because the limit is passed long before the end
  // of the text.
  EXPECT_ERROR(read(std::string(100000, '[')), "JSON text is nested deeper than 512 levels");
}

}  // namespace
}  // namespace korvane::json
