/*
 * Pins down the exact text written for nlohmann JSON values and strings. `write_compact` returns
 * the text of one value, while `append_compact` and `append_json_string` add to a string the
 * caller already has. Expectations are literal text, except in one test that parses the output
 * again and compares values.
 */
#include "korvane/json_text.hpp"

#include <cstdint>
#include <limits>
#include <string>

#include <gtest/gtest.h>

namespace korvane::json {
namespace {

using nlohmann::json;

TEST(JsonText, EscapesStringsExactly) {
  // The case of other controls passes its length, 4, because a string built from the literal alone
  // would stop at the leading zero byte.
  const struct {
    const char* label;
    std::string input;
    std::string expected;
  } cases[] = {
      {"plain", "abc", R"("abc")"},
      {"quote and backslash", R"(a"b\c)", R"("a\"b\\c")"},
      {"named controls", "\b\t\n\f\r", R"("\b\t\n\f\r")"},
      {"other controls in lower-case hex", std::string("\0\x01\x0b\x1f", 4), R"("\u0000\u0001\u000b\u001f")"},
      {"delete and slash stay", "\x7f/", "\"\x7f/\""},
      {"non-ascii stays", "\xc3\xa9\xe2\x80\xa8\xf0\x9f\x98\x80", "\"\xc3\xa9\xe2\x80\xa8\xf0\x9f\x98\x80\""},
  };
  for (const auto& test_case : cases) {
    EXPECT_EQ(write_compact(json(test_case.input)), test_case.expected) << test_case.label;
  }
}

TEST(JsonText, WritesScalars) {
  // 1.0 keeps its fraction, so it reads back as a floating-point number and not as an integer. NaN
  // and the infinities have no JSON form and become null.
  const struct {
    json value;
    std::string expected;
  } cases[] = {
      {json(nullptr), "null"},
      {json(true), "true"},
      {json(false), "false"},
      {json(std::numeric_limits<uint64_t>::max()), "18446744073709551615"},
      {json(std::numeric_limits<int64_t>::min()), "-9223372036854775808"},
      {json(int64_t{5}), "5"},
      {json(1.0), "1.0"},
      {json(-0.0), "-0.0"},
      {json(0.1), "0.1"},
      {json(1e21), "1e21"},
      {json(1.5e-5), "1.5e-5"},
      {json(std::numeric_limits<double>::quiet_NaN()), "null"},
      {json(-std::numeric_limits<double>::infinity()), "null"},
  };
  for (const auto& test_case : cases) {
    EXPECT_EQ(write_compact(test_case.value), test_case.expected);
  }
}

TEST(JsonText, WritesContainersWithoutBlanksInKeyOrder) {
  // nlohmann's default object is sorted by key, so `a` is written first though `b` comes first in
  // the input.
  const json value = json::parse(R"({"b": [1, -2, 2.5, "x", null, {}], "a": {"z\n": true, "y": []}})");
  EXPECT_EQ(write_compact(value), R"({"a":{"y":[],"z\n":true},"b":[1,-2,2.5,"x",null,{}]})");
  EXPECT_EQ(write_compact(json::array()), "[]");
  EXPECT_EQ(write_compact(json::object()), "{}");
}

TEST(JsonText, ReadsBackToTheSameValue) {
  // NaN and infinity are left out, because they would come back as null.
  const json value = json::parse(
      R"({"f": [0.1, 1e300, -5e-324, 123456789.125, 1e16, 9.9e-5], "i": [-1, 18446744073709551615],)"
      R"( "s": "\u0001\"\\\u00e9", "n": null})");
  EXPECT_EQ(json::parse(write_compact(value)), value);
}

TEST(JsonText, AppendsToExistingText) {
  std::string out = "x=";
  append_compact(out, json::parse(R"([1,"a"])"));
  append_json_string(out, "\t");
  EXPECT_EQ(out, R"(x=[1,"a"]"\t")");
}

}  // namespace
}  // namespace korvane::json
