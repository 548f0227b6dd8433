// Building message texts by appending fragments: message("edge row ", row_text, ...).
// (Appending avoids `"literal" + std::string` chains, which g++ 12 warns
// about spuriously.)
#pragma once

#include <string>
#include <string_view>

namespace korvane::graph {

template <class... Parts>
std::string message(const Parts&... parts) {
  std::string text;
  (text.append(std::string_view(parts)), ...);
  return text;
}

}  // namespace korvane::graph
