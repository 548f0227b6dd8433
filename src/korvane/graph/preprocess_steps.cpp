// The messages of preprocessing that both key types share.
#include "korvane/graph/preprocess_steps.hpp"

#include <string>

#include "korvane/graph/message.hpp"

namespace korvane::graph::repo::detail {

Error null_node_id(size_t row) { return Error(message("nodes row ", std::to_string(row), " has null id")); }

Error null_edge_column(const char* what, size_t row) {
  return Error(message("edges row ", std::to_string(row), " has null ", what));
}

// The ID is appended as given, so string callers quote it first: "src", 7 and "42" give "edge row
// 7 references missing src 42".
Error missing_ref(const char* what, size_t row, std::string_view shown_id) {
  return Error(message("edge row ", std::to_string(row), " references missing ", what, " ", shown_id));
}

// Pass the singular, since an "s" is appended: "node" becomes "too many nodes for u32 internal
// IDs".
Error too_many_rows(const char* what) {
  return Error("out of range integral type conversion attempted")
      .context(message("too many ", what, "s for u32 internal IDs"));
}

}  // namespace korvane::graph::repo::detail
