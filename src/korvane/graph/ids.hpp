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
  OwnedGraphId(uint64_t id) : text_(nullptr), word_(id) {}  // NOLINT
  OwnedGraphId(std::string_view id);                        // NOLINT
  OwnedGraphId(const std::string& id) : OwnedGraphId(std::string_view(id)) {}  // NOLINT
  OwnedGraphId(const char* id) : OwnedGraphId(std::string_view(id)) {}        // NOLINT
  explicit OwnedGraphId(const GraphId& id);

  OwnedGraphId(const OwnedGraphId& other);
  OwnedGraphId(OwnedGraphId&& other) noexcept : text_(other.text_), word_(other.word_) {
    other.text_ = nullptr;
    other.word_ = 0;
  }
  OwnedGraphId& operator=(const OwnedGraphId& other);
  OwnedGraphId& operator=(OwnedGraphId&& other) noexcept;
  ~OwnedGraphId() { delete[] text_; }

  bool is_u64() const { return text_ == nullptr; }
  bool is_str() const { return text_ != nullptr; }
  uint64_t as_u64() const { return word_; }
  std::string_view as_str() const { return std::string_view(text_, word_); }

  GraphId borrow() const { return is_u64() ? GraphId(word_) : GraphId(as_str()); }
  std::string display() const { return borrow().display(); }

  friend bool operator==(const OwnedGraphId& a, const OwnedGraphId& b) { return a.borrow() == b.borrow(); }

 private:
  // Two words, as owned paths hold many IDs: the owned text (null for a u64;
  // an empty string still owns one byte) and either the u64 or the text's
  // length. A moved-from ID is the u64 0.
  char* text_;
  uint64_t word_;
};
static_assert(sizeof(OwnedGraphId) == 16);

}  // namespace korvane::graph::repo
