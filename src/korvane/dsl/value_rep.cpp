// Construction and release of the shared representations behind `Value`.
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "korvane/dsl/value.hpp"

namespace korvane::dsl::value {

namespace detail {

namespace {

// A single block holds the StrRep and its characters, so a 5-byte text takes sizeof(StrRep) + 5
// bytes; no terminating NUL is written. The block comes from malloc, so it must be released
// through destroy(StrRep*) and not with delete.
StrRep* make_str_rep(std::string_view text) {
  void* memory = std::malloc(sizeof(StrRep) + text.size());
  if (memory == nullptr) {
    throw std::bad_alloc();
  }
  auto* rep = new (memory) StrRep{{1}, text.size()};
  // An empty view may carry a null data pointer, which memcpy must not be given even for a size of
  // 0.
  if (!text.empty()) {
    std::memcpy(const_cast<char*>(rep->text()), text.data(), text.size());
  }
  return rep;
}

// One more than the deepest of `values`' depths (`depth_of` reads one).
template <class Values, class DepthOf>
uint32_t depth_above(const Values& values, DepthOf depth_of) noexcept {
  // Starting from 0 gives an empty container depth 1; children of depths 1 and 3 give 4.
  uint32_t deepest = 0;
  for (const auto& value : values) {
    const uint32_t depth = depth_of(value);
    if (depth > deepest) deepest = depth;
  }
  return deepest + 1;
}

uint32_t items_depth(const ValueList& items) noexcept {
  return depth_above(items, [](const Value& item) { return item.depth(); });
}

uint32_t fields_depth(const StructFields& fields) noexcept {
  return depth_above(fields, [](const StructField& field) { return field.second.depth(); });
}

Error too_deep() { return Error("value is nested deeper than " + std::to_string(kMaxDepth) + " levels"); }

}  // namespace

// Undoes the placement new and the malloc of make_str_rep separately, in that order.
void destroy(StrRep* rep) noexcept {
  rep->~StrRep();
  std::free(rep);
}

void destroy(ListRep* rep) noexcept { delete rep; }

void destroy(StructRep* rep) noexcept { delete rep; }

}  // namespace detail

SharedStr::SharedStr(std::string_view text) : rep_(detail::make_str_rep(text)) {}

Value Value::str(std::string_view text) {
  Value v;
  v.str_ = detail::make_str_rep(text);
  // Set after the allocation, so that a bad_alloc never leaves a value tagged Str without its rep.
  v.kind_ = Kind::Str;
  return v;
}

// Takes over the reference `text` holds, leaving the count untouched. An empty SharedStr yields a
// Str value whose str_ is null, which shared_str and release both allow for.
Value Value::str(SharedStr text) noexcept {
  Value v;
  v.kind_ = Kind::Str;
  v.str_ = std::exchange(text.rep_, nullptr);
  return v;
}

Value Value::list_of_depth(ValueList&& items, uint32_t depth) {
  Value v;
  auto* rep = new detail::ListRep();
  rep->depth = depth;
  rep->items = std::move(items);
  v.list_ = rep;
  v.kind_ = Kind::List;
  return v;
}

Value Value::structure_of_depth(StructFields&& fields, uint32_t depth) {
  Value v;
  auto* rep = new detail::StructRep();
  rep->depth = depth;
  rep->fields = std::move(fields);
  v.struct_ = rep;
  v.kind_ = Kind::Struct;
  return v;
}

// Accepts any depth; nested_list is the form that returns an error past kMaxDepth.
Value Value::list(ValueList items) {
  const uint32_t depth = detail::items_depth(items);
  return list_of_depth(std::move(items), depth);
}

Value Value::structure(StructFields fields) {
  const uint32_t depth = detail::fields_depth(fields);
  return structure_of_depth(std::move(fields), depth);
}

Result<Value> Value::nested_list(ValueList items) {
  const uint32_t depth = detail::items_depth(items);
  // The depth includes the new list itself: an item of depth kMaxDepth - 1 still fits, one of
  // depth kMaxDepth fails.
  if (depth > kMaxDepth) [[unlikely]] return detail::too_deep();
  return list_of_depth(std::move(items), depth);
}

Result<Value> Value::nested_structure(StructFields fields) {
  const uint32_t depth = detail::fields_depth(fields);
  if (depth > kMaxDepth) [[unlikely]] return detail::too_deep();
  return structure_of_depth(std::move(fields), depth);
}

// The caller must know that this is a Str value, since kind_ is not consulted. The added reference
// lets the result outlive this value.
SharedStr Value::shared_str() const noexcept {
  SharedStr text;
  if (str_ != nullptr) {
    detail::retain(str_);
    text.rep_ = str_;
  }
  return text;
}

// Gives up one reference but resets neither kind_ nor the pointer, so the caller must overwrite or
// abandon the value afterwards; a second call would drop the reference twice.
void Value::release() noexcept {
  switch (kind_) {
    case Kind::Str:
      if (str_ != nullptr) detail::drop(str_);
      break;
    case Kind::List:
      detail::drop(list_);
      break;
    case Kind::Struct:
      detail::drop(struct_);
      break;
    default:
      break;
  }
}

}  // namespace korvane::dsl::value
