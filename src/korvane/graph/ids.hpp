// External node and edge IDs: an unsigned 64-bit integer or a string.
//
// `GraphId` borrows its string (from the graph or from the caller);
// `OwnedGraphId` owns it. An ID of one kind never equals one of the other kind
// (the integer 5 is not the string "5"). Both display a u64 in decimal and a
// string in its quoted, escaped form.
//
// Plain values; a GraphId is valid as long as the text it views.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

namespace korvane::graph::repo {

class GraphId {
 public:
  constexpr GraphId(uint64_t id) : text_(nullptr), word_(id) {}  // NOLINT
  constexpr GraphId(std::string_view id)                         // NOLINT
      : text_(id.data() != nullptr ? id.data() : kEmptyText), word_(id.size()) {}

  bool is_u64() const { return text_ == nullptr; }
  bool is_str() const { return text_ != nullptr; }
  uint64_t as_u64() const { return word_; }
  std::string_view as_str() const { return std::string_view(text_, word_); }

  // Decimal for a u64, the quoted form for a string.
  std::string display() const;

  friend bool operator==(const GraphId& a, const GraphId& b) {
    if (a.is_u64() != b.is_u64()) return false;
    return a.is_u64() ? a.word_ == b.word_ : a.as_str() == b.as_str();
  }

 private:
  // Where an empty string without storage points, so that text is never null.
  static constexpr char kEmptyText[1] = {'\0'};

  // Two words, as paths hold many IDs: the text (null for a u64) and either
  // the u64 or the text's length.
  const char* text_;
  uint64_t word_;
};
static_assert(sizeof(GraphId) == 16);

class OwnedGraphId {
 public:
  OwnedGraphId(uint64_t id) : id_(id) {}                                 // NOLINT
  OwnedGraphId(std::string id) : id_(std::move(id)) {}                   // NOLINT
  OwnedGraphId(std::string_view id) : id_(std::string(id)) {}           // NOLINT
  OwnedGraphId(const char* id) : id_(std::string(id)) {}                // NOLINT
  explicit OwnedGraphId(const GraphId& id);

  bool is_u64() const { return id_.index() == 0; }
  bool is_str() const { return id_.index() == 1; }
  uint64_t as_u64() const { return *std::get_if<0>(&id_); }
  const std::string& as_str() const { return *std::get_if<1>(&id_); }

  GraphId borrow() const;
  std::string display() const { return borrow().display(); }

  friend bool operator==(const OwnedGraphId& a, const OwnedGraphId& b) { return a.id_ == b.id_; }

 private:
  std::variant<uint64_t, std::string> id_;
};

}  // namespace korvane::graph::repo
