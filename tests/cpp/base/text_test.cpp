/*
 * Checks the text helpers against exact strings. `quoted` and `append_quoted` put text in double
 * quotes and escape what is not printable, while `float_debug`, `float_plain` and `float_json`
 * write a double in three styles. Fixed tables cover the borders where a style changes its form,
 * and a random run checks that each style reads back to the same bits.
 */
#include "korvane/text.hpp"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>

#include <gtest/gtest.h>

namespace korvane::text {
namespace {

struct QuotedCase {
  const char* label;
  std::string input;
  std::string expected;
};

TEST(Quoted, EscapesExactlyTheNonPrintableCharacters) {
  // A hex escape takes in every hex digit that follows it, so the literal with a `b` after one is
  // split in two. The named-escapes case passes its length because it ends in a zero byte.
  const QuotedCase cases[] = {
      {"empty", "", R"("")"},
      {"plain ascii and apostrophe", "it's a b~", R"("it's a b~")"},
      {"quote and backslash", R"(a"b\c)", R"("a\"b\\c")"},
      {"named escapes", std::string("\n\r\t\0", 4), R"("\n\r\t\0")"},
      {"other controls", "\x01\x1b\x1f", R"("\u{1}\u{1b}\u{1f}")"},
      {"delete", "\x7f", R"("\u{7f}")"},
      {"C1 control", "\xc2\x80", R"("\u{80}")"},
      {"no-break space (Zs)", "a\xc2\xa0" "b", R"("a\u{a0}b")"},
      {"ideographic space (Zs)", "\xe3\x80\x80", R"("\u{3000}")"},
      {"soft hyphen (Cf)", "\xc2\xad", R"("\u{ad}")"},
      {"zero width space (Cf)", "\xe2\x80\x8b", R"("\u{200b}")"},
      {"line separator (Zl)", "\xe2\x80\xa8", R"("\u{2028}")"},
      {"paragraph separator (Zp)", "\xe2\x80\xa9", R"("\u{2029}")"},
      {"combining acute (Mn)", "e\xcc\x81", R"("e\u{301}")"},
      {"enclosing circle (Me)", "\xe2\x83\x9d", R"("\u{20dd}")"},
      {"other grapheme extend (Mc)", "\xe0\xa6\xbe", R"("\u{9be}")"},
      {"other grapheme extend (Lm)", "\xef\xbe\x9e", R"("\u{ff9e}")"},
      {"private use (Co)", "\xee\x80\x80", R"("\u{e000}")"},
      {"unassigned (Cn)", "\xf4\x8f\xbf\xbf", R"("\u{10ffff}")"},
      {"tag character", "\xf3\xa0\x80\x81", R"("\u{e0001}")"},
      {"printable non-ascii stays", "\xc3\xa9\xe6\x97\xa5\xf0\x9f\x98\x80", "\"\xc3\xa9\xe6\x97\xa5\xf0\x9f\x98\x80\""},
      {"space stays", " ", R"(" ")"},
  };
  for (const auto& test_case : cases) {
    EXPECT_EQ(text::quoted(test_case.input), test_case.expected) << test_case.label;
  }
}

TEST(Quoted, WritesInvalidUtf8BytesOneByOne) {
  const QuotedCase cases[] = {
      {"stray continuation", "a\x80" "b", R"("a\x{80}b")"},
      {"invalid lead", "\xff", R"("\x{ff}")"},
      {"truncated at end", "a\xe2\x82", R"("a\x{e2}\x{82}")"},
      {"overlong", "\xc0\x80", R"("\x{c0}\x{80}")"},
      {"overlong three bytes", "\xe0\x80\xaf", R"("\x{e0}\x{80}\x{af}")"},
      {"surrogate", "\xed\xa0\x80", R"("\x{ed}\x{a0}\x{80}")"},
      {"above U+10FFFF", "\xf4\x90\x80\x80", R"("\x{f4}\x{90}\x{80}\x{80}")"},
      {"bad continuation then valid", "\xc3(\xc3\xa9", "\"\\x{c3}(\xc3\xa9\""},
  };
  for (const auto& test_case : cases) {
    EXPECT_EQ(text::quoted(test_case.input), test_case.expected) << test_case.label;
  }
}

TEST(Quoted, AppendKeepsWhatWasThere) {
  std::string out = "name ";
  append_quoted(out, "x");
  EXPECT_EQ(out, R"(name "x")");
}

struct FloatCase {
  double value;
  // Switches to an exponent from 1e16 upward and below 1e-4: 0.0001 is written out, 9.9e-5 is not.
  std::string debug;
  // Has no exponent at any size, so 5e-324 takes 323 zeros after the point.
  std::string plain;
  // Equals the debug form for finite values; NaN and the infinities become null.
  std::string json;
};

std::string zeros(size_t count) { return std::string(count, '0'); }

TEST(FloatText, DebugPlainAndJsonForms) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const FloatCase cases[] = {
      {0.0, "0.0", "0", "0.0"},
      {-0.0, "-0.0", "-0", "-0.0"},
      {1.0, "1.0", "1", "1.0"},
      {-1.5, "-1.5", "-1.5", "-1.5"},
      {2.5, "2.5", "2.5", "2.5"},
      {0.1, "0.1", "0.1", "0.1"},
      {0.30000000000000004, "0.30000000000000004", "0.30000000000000004", "0.30000000000000004"},
      {123.456, "123.456", "123.456", "123.456"},
      {1e15, "1000000000000000.0", "1000000000000000", "1000000000000000.0"},
      {9999999999999998.0, "9999999999999998.0", "9999999999999998", "9999999999999998.0"},
      {1e16, "1e16", "1" + zeros(16), "1e16"},
      {-2.5e20, "-2.5e20", "-25" + zeros(19), "-2.5e20"},
      {1e21, "1e21", "1" + zeros(21), "1e21"},
      {1e-4, "0.0001", "0.0001", "0.0001"},
      {9.9e-5, "9.9e-5", "0.000099", "9.9e-5"},
      {1.5e-5, "1.5e-5", "0.000015", "1.5e-5"},
      {5e-324, "5e-324", "0." + zeros(323) + "5", "5e-324"},
      {1.7976931348623157e308, "1.7976931348623157e308", "17976931348623157" + zeros(292),
       "1.7976931348623157e308"},
      {nan, "NaN", "NaN", "null"},
      {inf, "inf", "inf", "null"},
      {-inf, "-inf", "-inf", "null"},
  };
  // Comparing text tells -0.0 from 0.0 and lets NaN be checked, which == on doubles would not.
  for (const auto& test_case : cases) {
    EXPECT_EQ(float_debug(test_case.value), test_case.debug) << test_case.debug;
    EXPECT_EQ(float_plain(test_case.value), test_case.plain) << test_case.debug;
    EXPECT_EQ(float_json(test_case.value), test_case.json) << test_case.debug;
  }
}

// Every form reads back to the very same double.
TEST(FloatText, FormsReadBackExactly) {
  // The fixed seed gives the same patterns on each run, so a failure can be repeated.
  std::mt19937_64 random(12345);
  for (int round = 0; round < 20000; ++round) {
    // Random bits, rather than random values from a range, spread the test over very large and
    // very small exponents and both signs.
    const uint64_t bits = random();
    double value;
    std::memcpy(&value, &bits, sizeof value);
    // NaN and infinity are skipped: their JSON form is null, which strtod cannot read back.
    if (!std::isfinite(value)) continue;
    for (const std::string& text : {float_debug(value), float_plain(value), float_json(value)}) {
      const double back = std::strtod(text.c_str(), nullptr);
      // Compares bits, so a lost sign of zero or an error in the last digit fails.
      ASSERT_EQ(std::memcmp(&back, &value, sizeof value), 0) << text;
    }
  }
}

}  // namespace
}  // namespace korvane::text
