// Compact JSON text writer (see json_text.hpp for the exact layout).
#include "korvane/json_text.hpp"

#include "korvane/text.hpp"

namespace korvane::json {

void append_json_string(std::string& out, std::string_view text) {
  static constexpr char kHexDigits[] = "0123456789abcdef";
  out.push_back('"');
  // Start of the pending run of bytes that need no escape. Runs are appended whole: for `ab"c`,
  // the quote at position 2 flushes `ab` and moves the start to 3, leaving `c` for the append
  // after the loop.
  size_t plain_start = 0;
  for (size_t pos = 0; pos < text.size(); ++pos) {
    // Unsigned, so that UTF-8 bytes from 0x80 up compare above 0x20 and pass through unchanged; as
    // negative chars they would be taken for control characters.
    const auto byte = static_cast<unsigned char>(text[pos]);
    if (byte >= 0x20 && byte != '"' && byte != '\\') continue;
    out.append(text.data() + plain_start, pos - plain_start);
    plain_start = pos + 1;
    switch (byte) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\f': out += "\\f"; break;
      case '\r': out += "\\r"; break;
      default:
        out += "\\u00";
        out.push_back(kHexDigits[byte >> 4]);
        out.push_back(kHexDigits[byte & 0xf]);
    }
  }
  out.append(text.data() + plain_start, text.size() - plain_start);
  out.push_back('"');
}

// Nested values append to the same `out`, so no level builds a string of its own. Recursion goes
// as deep as the value is nested: `read` limits that to `kMaxDepth`, but a tree built in code has
// no limit here.
void append_compact(std::string& out, const nlohmann::json& value) {
  using Type = nlohmann::json::value_t;
  switch (value.type()) {
    case Type::null:
    case Type::discarded:
      out += "null";
      return;
    case Type::boolean:
      out += value.get<bool>() ? "true" : "false";
      return;
    case Type::number_integer:
      text::append_decimal(out, value.get<int64_t>());
      return;
    case Type::number_unsigned:
      text::append_decimal(out, value.get<uint64_t>());
      return;
    case Type::number_float:
      text::append_float_json(out, value.get<double>());
      return;
    case Type::string:
      append_json_string(out, value.get_ref<const std::string&>());
      return;
    case Type::array: {
      out.push_back('[');
      bool first = true;
      for (const auto& item : value) {
        if (!first) out.push_back(',');
        first = false;
        append_compact(out, item);
      }
      out.push_back(']');
      return;
    }
    case Type::object: {
      out.push_back('{');
      bool first = true;
      // An explicit iterator, because a range-for over a JSON object yields the values without
      // their keys.
      for (auto member = value.begin(); member != value.end(); ++member) {
        if (!first) out.push_back(',');
        first = false;
        append_json_string(out, member.key());
        out.push_back(':');
        append_compact(out, member.value());
      }
      out.push_back('}');
      return;
    }
    case Type::binary: {
      // Binary values never come from JSON text; written as an array of bytes.
      out.push_back('[');
      bool first = true;
      for (const auto byte : value.get_binary()) {
        if (!first) out.push_back(',');
        first = false;
        // Widened from an 8-bit type, so the byte 65 is written as the number `65`.
        text::append_decimal(out, static_cast<unsigned>(byte));
      }
      out.push_back(']');
      return;
    }
  }
}

std::string write_compact(const nlohmann::json& value) {
  std::string out;
  append_compact(out, value);
  return out;
}

}  // namespace korvane::json
