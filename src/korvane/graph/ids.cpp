#include "korvane/graph/ids.hpp"

#include "korvane/text.hpp"

namespace korvane::graph::repo {

std::string GraphId::display() const {
  if (is_u64()) {
    return std::to_string(as_u64());
  }
  return text::quoted(as_str());
}

OwnedGraphId::OwnedGraphId(const GraphId& id) {
  if (id.is_u64()) {
    id_ = id.as_u64();
  } else {
    id_ = std::string(id.as_str());
  }
}

GraphId OwnedGraphId::borrow() const {
  if (is_u64()) {
    return GraphId(as_u64());
  }
  return GraphId(std::string_view(as_str()));
}

}  // namespace korvane::graph::repo
