// Compact JSON text writer.
//
// `write_compact` writes a JSON value with no blanks or line breaks: object
// members in the object's own (key-sorted) order as "name":value separated by
// commas, arrays as values separated by commas; integers in decimal; finite
// floats as the shortest text that reads back to the same float
// (`text::float_json`); non-finite floats as null. Strings are quoted with
// exactly these escapes: `"` and `\` get a backslash; U+0008, U+0009, U+000A,
// U+000C, U+000D become \b \t \n \f \r; every other character below U+0020
// becomes \u00XX (lower-case hex); everything else, non-ASCII included, is
// written as it is.
//
// Pure functions; safe from any thread.
#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace korvane::json {

// The compact JSON text of `value`.
std::string write_compact(const nlohmann::json& value);

// Appends the compact JSON text of `value` to `out`.
void append_compact(std::string& out, const nlohmann::json& value);

// Appends `text` as a JSON string (in double quotes, escaped as above).
void append_json_string(std::string& out, std::string_view text);

}  // namespace korvane::json
