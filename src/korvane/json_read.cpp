// The JSON reader (see json_read.hpp for the value model).
//
// nlohmann's parser is driven through its event (SAX) interface by a small
// tree builder of our own, which gives three things the library's own tree
// builder does not:
// - `-0` becomes the float negative zero. The lexer reports every number token
//   with a leading minus and no fraction or exponent as a signed integer, and
//   the only such token whose value is 0 is `-0` (`-00` is not JSON), so a
//   signed-integer event with the value 0 is exactly that token.
// - Nesting is bounded: opening container number kMaxDepth + 1 stops the
//   parse with our own message.
// - A repeated key keeps its last value (the member is overwritten).
// The parser itself is iterative, so deep input cannot overflow the stack
// while reading; the bound protects the consumers of the tree.
#include "korvane/json_read.hpp"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace korvane::json {

namespace {

using nlohmann::json;

class TreeBuilder {
 public:
  bool null() { return place(json(nullptr)); }
  bool boolean(bool value) { return place(json(value)); }
  bool number_integer(json::number_integer_t value) {
    if (value == 0) return place(json(-0.0));  // the token "-0"
    return place(json(value));
  }
  bool number_unsigned(json::number_unsigned_t value) { return place(json(value)); }
  bool number_float(json::number_float_t value, const std::string& /*token*/) { return place(json(value)); }
  bool string(std::string& value) { return place(json(std::move(value))); }
  // JSON text never holds binary values; the event exists for binary formats.
  bool binary(json::binary_t& value) { return place(json::binary(value)); }

  bool start_object(std::size_t /*size_hint*/) { return open(json(json::value_t::object)); }
  bool key(std::string& key) {
    pending_key_ = std::move(key);
    return true;
  }
  bool end_object() {
    open_containers_.pop_back();
    return true;
  }
  bool start_array(std::size_t /*size_hint*/) { return open(json(json::value_t::array)); }
  bool end_array() {
    open_containers_.pop_back();
    return true;
  }

  bool parse_error(std::size_t /*position*/, const std::string& /*last_token*/,
                   const nlohmann::detail::exception& error) {
    error_ = error.what();
    return false;
  }

  bool too_deep() const { return too_deep_; }
  std::string& error_text() { return error_; }
  json& root() { return root_; }

 private:
  // Puts a finished value (or a just-opened container) where the parse stands:
  // the root, the end of the open array, or the pending key of the open object.
  json* put(json value) {
    if (open_containers_.empty()) {
      root_ = std::move(value);
      return &root_;
    }
    json& parent = *open_containers_.back();
    if (parent.is_array()) {
      auto& items = parent.get_ref<json::array_t&>();
      items.push_back(std::move(value));
      return &items.back();
    }
    json& member = parent.get_ref<json::object_t&>()[pending_key_];
    member = std::move(value);  // a repeated key keeps its last value
    return &member;
  }

  bool place(json value) {
    put(std::move(value));
    return true;
  }

  bool open(json container) {
    if (open_containers_.size() >= kMaxDepth) {
      too_deep_ = true;
      return false;
    }
    open_containers_.push_back(put(std::move(container)));
    return true;
  }

  json root_;
  // The containers being filled, outermost first. Only the innermost one
  // grows while it is open, so the pointers stay valid.
  std::vector<json*> open_containers_;
  std::string pending_key_;
  std::string error_;
  bool too_deep_ = false;
};

}  // namespace

Result<nlohmann::json> read(std::string_view text) {
  TreeBuilder builder;
  bool parsed = false;
  try {
    parsed = json::sax_parse(text.begin(), text.end(), &builder);
  } catch (const nlohmann::json::exception& error) {
    return Error(error.what());
  }
  if (parsed) return std::move(builder.root());
  if (builder.too_deep()) {
    return Error("JSON text is nested deeper than " + std::to_string(kMaxDepth) + " levels");
  }
  return Error(std::move(builder.error_text()));
}

}  // namespace korvane::json
