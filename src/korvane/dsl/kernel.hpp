// Compiled expression kernels and the state values of a path.
//
// - `DslKernel`: an expression kernel compiled from Polars expression JSON,
//   independent of any graph: visit, next_state (by name, in the given
//   order), stop, and initial_state (by name, sorted stably and byte-wise).
//   It is built once and never changed; binding to a graph reads a copy.
// - `StateValue`: one slot of a path state: a scalar `Value` held inline, or
//   a shared immutable List or Struct. Copying a slot never copies a list or
//   a struct (a `Value` shares their payload behind an atomic count).
// - `StateVec`: the state of one path, one slot per state name, with room
//   for eight slots before it allocates.
// - `name_state`: pairs state names with slot values, as a struct's fields.
//
// Thread safety: all types are immutable values once built; any number of
// threads may copy and read the same kernel, slot or state at once.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <absl/container/inlined_vector.h>

#include "korvane/dsl/expr.hpp"
#include "korvane/dsl/value.hpp"
#include "korvane/error.hpp"

namespace korvane::dsl {

using NamedExpr = std::pair<std::string, Expr<ColumnRef>>;
using NamedValue = std::pair<std::string, Value>;
using NamedJson = std::pair<std::string, std::string>;

struct DslKernel {
  Expr<ColumnRef> visit;
  std::vector<NamedExpr> next_state;  // in the order given
  Expr<ColumnRef> stop;
  std::vector<NamedValue> initial_state;  // sorted by name, byte-wise and stably

  // Compiles the four parts. Failures are found in this order and carry a
  // context naming the part over the parser's error: "invalid visit
  // expression", "invalid next_state expression" (the first bad entry; later
  // entries are not parsed), "invalid stop expression". Names are not
  // checked: a name may appear in only one of next_state and initial_state.
  static Result<DslKernel> from_polars_json(std::string_view visit_json, std::vector<NamedJson> next_state_json,
                                            std::string_view stop_json, std::vector<NamedValue> initial_state);
};

// One slot of a path state.
class StateValue {
 public:
  enum class Kind : uint8_t { Inline = 0, Shared = 1 };

  // An inline Null.
  StateValue() noexcept = default;
  // A List or Struct becomes Shared (the value's payload is shared, not
  // copied); every other value is held Inline.
  explicit StateValue(Value value) noexcept : value_(std::move(value)) {}

  Kind kind() const noexcept { return value_.is_list() || value_.is_struct() ? Kind::Shared : Kind::Inline; }
  bool is_inline() const noexcept { return kind() == Kind::Inline; }
  bool is_shared() const noexcept { return kind() == Kind::Shared; }

  // The slot's value, read in place; valid while the slot lives.
  const Value& value() const noexcept { return value_; }
  // An owned copy of the slot's value.
  Value to_value() const noexcept { return value_; }

 private:
  Value value_;
};

using StateVec = absl::InlinedVector<StateValue, 8>;

// Pairs each name, copied, with the value of the slot at the same position,
// in slot order; as many pairs as the shorter of the two sequences.
StructFields name_state(std::span<const std::string> names, std::span<const StateValue> state);

}  // namespace korvane::dsl
