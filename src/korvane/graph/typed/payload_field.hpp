// `PayloadField`: one requested payload column, by its `name` in the table or
// file that is read, presented under `alias`. Equality and hashing compare
// the name and then the alias, byte for byte.
//
// A plain value; safe to copy between threads.
#pragma once

#include <string>
#include <string_view>
#include <utility>

namespace korvane::traversal::typed {

struct PayloadField {
  std::string name;
  std::string alias;

  static PayloadField aliased(std::string_view name, std::string_view alias) {
    return PayloadField{std::string(name), std::string(alias)};
  }

  friend bool operator==(const PayloadField&, const PayloadField&) = default;

  template <class H>
  friend H AbslHashValue(H state, const PayloadField& field) {
    return H::combine(std::move(state), field.name, field.alias);
  }
};

}  // namespace korvane::traversal::typed
