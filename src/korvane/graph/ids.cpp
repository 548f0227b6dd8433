/*
 * Builds display text for IDs and gives OwnedGraphId its deep copies and moves, with a null text
 * pointer marking a u64.
 */
#include "korvane/graph/ids.hpp"

#include <algorithm>
#include <cstring>

#include "korvane/text.hpp"

namespace korvane::graph::repo {

std::string GraphId::display() const {
  if (is_u64()) {
    return std::to_string(as_u64());
  }
  return text::quoted(as_str());
}

namespace {

char* copy_text(std::string_view text) {
  // No terminator is stored: "abc" takes three bytes, and its length lives only in word_.
  char* copy = new char[std::max<size_t>(text.size(), 1)];
  if (!text.empty()) std::memcpy(copy, text.data(), text.size());
  return copy;
}

}  // namespace

OwnedGraphId::OwnedGraphId(std::string_view id) : text_(copy_text(id)), word_(id.size()) {}

OwnedGraphId::OwnedGraphId(const GraphId& id)
    : text_(id.is_u64() ? nullptr : copy_text(id.as_str())), word_(id.is_u64() ? id.as_u64() : id.as_str().size()) {}

OwnedGraphId::OwnedGraphId(const OwnedGraphId& other) : OwnedGraphId(other.borrow()) {}

OwnedGraphId& OwnedGraphId::operator=(const OwnedGraphId& other) {
  // The temporary is built first, so a failed allocation leaves this ID unchanged.
  if (this != &other) *this = OwnedGraphId(other);
  return *this;
}

OwnedGraphId& OwnedGraphId::operator=(OwnedGraphId&& other) noexcept {
  if (this != &other) {
    delete[] text_;
    text_ = other.text_;
    word_ = other.word_;
    // Without this reset both destructors would delete the same array.
    other.text_ = nullptr;
    other.word_ = 0;
  }
  return *this;
}

}  // namespace korvane::graph::repo
