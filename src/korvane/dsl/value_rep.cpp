// Construction and release of the shared representations behind `Value`.
#include <cstdlib>
#include <cstring>
#include <new>

#include "korvane/dsl/value.hpp"

namespace korvane::dsl::value {

namespace detail {

namespace {

StrRep* make_str_rep(std::string_view text) {
  void* memory = std::malloc(sizeof(StrRep) + text.size());
  if (memory == nullptr) {
    throw std::bad_alloc();
  }
  auto* rep = new (memory) StrRep{{1}, text.size()};
  if (!text.empty()) {
    std::memcpy(const_cast<char*>(rep->text()), text.data(), text.size());
  }
  return rep;
}

}  // namespace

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
  v.kind_ = Kind::Str;
  return v;
}

Value Value::str(SharedStr text) noexcept {
  Value v;
  v.kind_ = Kind::Str;
  v.str_ = std::exchange(text.rep_, nullptr);
  return v;
}

Value Value::list(ValueList items) {
  Value v;
  auto* rep = new detail::ListRep();
  rep->items = std::move(items);
  v.list_ = rep;
  v.kind_ = Kind::List;
  return v;
}

Value Value::structure(StructFields fields) {
  Value v;
  auto* rep = new detail::StructRep();
  rep->fields = std::move(fields);
  v.struct_ = rep;
  v.kind_ = Kind::Struct;
  return v;
}

SharedStr Value::shared_str() const noexcept {
  SharedStr text;
  if (str_ != nullptr) {
    detail::retain(str_);
    text.rep_ = str_;
  }
  return text;
}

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
