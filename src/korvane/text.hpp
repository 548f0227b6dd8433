// Text forms shared by every subsystem's messages.
//
// - `quoted`: the quoted, escaped form of a text (`{:?}` of a string).
// - `append_decimal`: the decimal digits of an integer.
// - Float texts, all from one shortest-round-trip formatter:
//   `float_debug` (the debug form inside `F64(...)`), `float_plain` (plain
//   display form: no exponent, no trailing ".0"), `float_json` (JSON text).
//
// Pure functions; safe from any thread.
#pragma once

#include <charconv>
#include <cstdint>
#include <string>
#include <string_view>

namespace korvane::text {

// The text in double quotes; `"` and `\` escaped with a backslash; line feed,
// carriage return, tab and NUL as \n \r \t \0; other control and non-printable
// characters as \u{hex}; everything else (the apostrophe and printable
// non-ASCII included) as it is. Bytes that are not valid UTF-8 (which the
// system's validated inputs never hold) are written as \x{hex}, one per byte.
std::string quoted(std::string_view text);
void append_quoted(std::string& out, std::string_view text);

// Appends the decimal digits of an integer, with a leading '-' when negative.
template <class Integer>
void append_decimal(std::string& out, Integer number) {
  char buffer[24];
  const auto written = std::to_chars(buffer, buffer + sizeof buffer, number);
  out.append(buffer, written.ptr);
}

// NaN, inf, -inf, 0.0, -0.0; exponent form (1e16, 1.5e-5) when |x| >= 1e16 or
// |x| < 1e-4; otherwise the shortest decimal with at least one digit after the
// point (1.0, 0.0001, 123.456).
std::string float_debug(double value);
void append_float_debug(std::string& out, double value);

// The shortest decimal that reads back as the same number, without exponent
// and without a trailing ".0" (2.5, 1, 1000000000000000000000); NaN, inf, -inf.
std::string float_plain(double value);

// The JSON writer's text of a float: the shortest digits that read back to
// the same float, in the layout of `float_debug` (which is valid JSON): 1.0,
// 0.5, -0.0, 123.456, 0.0001, and exponent form outside [1e-4, 1e16): 1e16,
// 1.5e-5, -2.5e20. Non-finite floats (which JSON cannot hold) give null.
std::string float_json(double value);
void append_float_json(std::string& out, double value);

}  // namespace korvane::text
