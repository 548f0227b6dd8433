// `encode`: a native kernel's state as named fields, the uniform form in
// which search results carry states; `Encoder`, the state-encoding function
// of one state type as a function object for runners and streams.
//
// The state describes itself (object.hpp); the result must be a struct, whose
// (name, value) pairs, ordered by name, are the encoded state. Any other
// value fails with "kernel state must serialize as an object"; an error of the
// description is passed on.
//
// Pure functions; safe from any thread. `Encoder` holds no data.
#pragma once

#include "korvane/dsl/value.hpp"
#include "korvane/error.hpp"
#include "korvane/traversal/search_result.hpp"
#include "korvane/traversal/state_encoder/object.hpp"

namespace korvane::traversal::state_encoder {

template <class S>
Result<NamedState> encode(const S& state) {
  KV_ASSIGN_OR_RETURN(dsl::Value value, to_value(state));
  if (!value.is_struct()) return Error("kernel state must serialize as an object");
  return value.struct_fields();
}

template <class S>
struct Encoder {
  Result<NamedState> operator()(const S& state) const { return encode(state); }
};

}  // namespace korvane::traversal::state_encoder
