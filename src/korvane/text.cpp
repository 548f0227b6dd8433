// Quoted text form and float texts.
//
// Quoting decodes UTF-8 and looks each non-ASCII code point up in a sorted
// table of non-printable ranges (generated, `unicode_tables.inc`) by binary
// search; ASCII takes a direct path. Bytes that are not valid UTF-8 cannot come
// from the system's inputs, but are still written safely, each as \x{hex}.
//
// Float texts start from `std::to_chars` in scientific form, which gives the
// shortest digits that read back to the same double, and lay those digits out
// in the form each caller needs.
#include "korvane/text.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <system_error>

namespace korvane::text {

namespace {

struct CodePointRange {
  uint32_t first;
  uint32_t last;
};

constexpr CodePointRange kNotPrintable[] = {
#include "korvane/unicode_tables.inc"
};

bool is_printable(uint32_t code_point) {
  // First range whose last code point is not below `code_point`.
  const auto* range = std::lower_bound(
      std::begin(kNotPrintable), std::end(kNotPrintable), code_point,
      [](const CodePointRange& candidate, uint32_t wanted) { return candidate.last < wanted; });
  return range == std::end(kNotPrintable) || code_point < range->first;
}

constexpr char kHexDigits[] = "0123456789abcdef";

// Appends `prefix`{hex} with lower-case digits and no leading zeros.
void append_braced_hex(std::string& out, const char* prefix, uint32_t number) {
  char digits[8];
  int count = 0;
  do {
    digits[count++] = kHexDigits[number & 0xf];
    number >>= 4;
  } while (number != 0);
  out += prefix;
  out.push_back('{');
  while (count > 0) out.push_back(digits[--count]);
  out.push_back('}');
}

// Decodes one UTF-8 sequence at `text[pos]` (a non-ASCII lead byte). Returns
// its length and stores the code point, or returns 0 when the bytes there are
// not a valid, shortest-form encoding of a scalar value.
size_t decode_utf8(std::string_view text, size_t pos, uint32_t& code_point) {
  const auto byte_at = [&](size_t index) { return static_cast<unsigned char>(text[index]); };
  const unsigned char lead = byte_at(pos);
  size_t length;
  uint32_t value;
  uint32_t minimum;
  if (lead >= 0xc2 && lead <= 0xdf) {
    length = 2, value = lead & 0x1f, minimum = 0x80;
  } else if (lead >= 0xe0 && lead <= 0xef) {
    length = 3, value = lead & 0x0f, minimum = 0x800;
  } else if (lead >= 0xf0 && lead <= 0xf4) {
    length = 4, value = lead & 0x07, minimum = 0x10000;
  } else {
    return 0;
  }
  if (text.size() - pos < length) return 0;
  for (size_t offset = 1; offset < length; ++offset) {
    const unsigned char continuation = byte_at(pos + offset);
    if ((continuation & 0xc0) != 0x80) return 0;
    value = (value << 6) | (continuation & 0x3f);
  }
  if (value < minimum || value > 0x10ffff || (value >= 0xd800 && value <= 0xdfff)) return 0;
  code_point = value;
  return length;
}

// The shortest round-trip digits of a finite, non-zero |value|: `digits` holds
// them without a point, and the value is 0.d1d2... * 10^(exponent + 1), that
// is, `exponent` is the power of ten of the first digit.
struct ShortestDigits {
  char digits[24];
  int count = 0;
  int exponent = 0;
};

ShortestDigits shortest_digits(double magnitude) {
  char buffer[40];
  const auto written = std::to_chars(buffer, buffer + sizeof buffer, magnitude, std::chars_format::scientific);
  ShortestDigits result;
  const char* cursor = buffer;
  for (; cursor < written.ptr && *cursor != 'e'; ++cursor) {
    if (*cursor != '.') result.digits[result.count++] = *cursor;
  }
  // Scientific form always has an exponent: e+NN or e-NN.
  int exponent = 0;
  std::from_chars(cursor + (cursor[1] == '+' ? 2 : 1), written.ptr, exponent);
  result.exponent = exponent;
  return result;
}

// Writes the digits in plain positional notation: the integer part (at least
// one digit) and, when `min_fraction` or the digits call for it, a point and
// the fraction (padded with zeros to `min_fraction` digits).
void append_positional(std::string& out, const ShortestDigits& number, int min_fraction) {
  if (number.exponent >= 0) {
    const int integer_digits = number.exponent + 1;
    for (int index = 0; index < integer_digits; ++index) {
      out.push_back(index < number.count ? number.digits[index] : '0');
    }
    if (number.count > integer_digits) {
      out.push_back('.');
      out.append(number.digits + integer_digits, number.count - integer_digits);
    } else if (min_fraction > 0) {
      out.push_back('.');
      out.append(static_cast<size_t>(min_fraction), '0');
    }
  } else {
    out += "0.";
    out.append(static_cast<size_t>(-number.exponent - 1), '0');
    out.append(number.digits, number.count);
  }
}

// First digit, then a point and the other digits when there are any, then e
// and the exponent (a minus sign only when negative): 1e16, 1.5e-5.
void append_exponent_form(std::string& out, const ShortestDigits& number) {
  out.push_back(number.digits[0]);
  if (number.count > 1) {
    out.push_back('.');
    out.append(number.digits + 1, number.count - 1);
  }
  out.push_back('e');
  char exponent[8];
  const auto written = std::to_chars(exponent, exponent + sizeof exponent, number.exponent);
  out.append(exponent, written.ptr);
}

// Special values shared by the float texts; returns false for finite non-zero.
bool append_special(std::string& out, double value, const char* zero, const char* negative_zero) {
  if (std::isnan(value)) {
    out += "NaN";
  } else if (std::isinf(value)) {
    out += value > 0 ? "inf" : "-inf";
  } else if (value == 0.0) {
    out += std::signbit(value) ? negative_zero : zero;
  } else {
    return false;
  }
  return true;
}

}  // namespace

void append_quoted(std::string& out, std::string_view text) {
  out.push_back('"');
  size_t pos = 0;
  while (pos < text.size()) {
    const auto byte = static_cast<unsigned char>(text[pos]);
    if (byte < 0x80) {
      switch (byte) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '\0': out += "\\0"; break;
        default:
          if (byte < 0x20 || byte == 0x7f) {
            append_braced_hex(out, "\\u", byte);
          } else {
            out.push_back(static_cast<char>(byte));
          }
      }
      ++pos;
      continue;
    }
    uint32_t code_point = 0;
    const size_t length = decode_utf8(text, pos, code_point);
    if (length == 0) {
      append_braced_hex(out, "\\x", byte);
      ++pos;
      continue;
    }
    if (is_printable(code_point)) {
      out.append(text.data() + pos, length);
    } else {
      append_braced_hex(out, "\\u", code_point);
    }
    pos += length;
  }
  out.push_back('"');
}

std::string quoted(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  append_quoted(out, text);
  return out;
}

void append_float_debug(std::string& out, double value) {
  if (append_special(out, value, "0.0", "-0.0")) return;
  if (value < 0) out.push_back('-');
  const double magnitude = std::fabs(value);
  const ShortestDigits number = shortest_digits(magnitude);
  if (magnitude >= 1e16 || magnitude < 1e-4) {
    append_exponent_form(out, number);
  } else {
    append_positional(out, number, 1);
  }
}

std::string float_debug(double value) {
  std::string out;
  append_float_debug(out, value);
  return out;
}

std::string float_plain(double value) {
  std::string out;
  if (append_special(out, value, "0", "-0")) return out;
  if (value < 0) out.push_back('-');
  append_positional(out, shortest_digits(std::fabs(value)), 0);
  return out;
}

void append_float_json(std::string& out, double value) {
  if (!std::isfinite(value)) {
    out += "null";
    return;
  }
  append_float_debug(out, value);
}

std::string float_json(double value) {
  std::string out;
  append_float_json(out, value);
  return out;
}

}  // namespace korvane::text
