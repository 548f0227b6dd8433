// Struct operations of the expression language: the operation type
// `StructOp` and `eval`, which applies FieldByName, RenameFields or
// JsonEncode to evaluated arguments (the struct first). WithFields evaluates
// its field expressions itself and is applied by `eval_with_exprs`
// (struct_exprs.hpp).
//
// Field names are compared byte for byte; field order is kept. Results are
// new values.
//
// Pure functions; safe from any thread.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "korvane/dsl/value.hpp"
#include "korvane/error.hpp"

namespace korvane::dsl::ops::struct_ {

enum class StructOpKind : uint8_t { FieldByName = 0, RenameFields = 1, WithFields = 2, JsonEncode = 3 };

// FieldByName carries one name (names[0]); RenameFields and WithFields their
// name arrays; JsonEncode nothing.
struct StructOp {
  StructOpKind kind = StructOpKind::JsonEncode;
  std::vector<std::string> names;
};

// - FieldByName: the value of the first field of that name, or Null.
// - RenameFields: field i named names[i], or "field_{i}" past the names.
// - JsonEncode: Str of the value's compact JSON text (any value).
// A Null argument gives Null. A non-struct argument of the first two fails
// with "expected struct, got {:?}"; no argument with "missing struct op
// argument 0" (JsonEncode: "missing struct argument"). WithFields fails with
// "struct with_fields requires expression context".
Result<Value> eval(const StructOp& op, std::span<const Value> values);

}  // namespace korvane::dsl::ops::struct_

namespace korvane::dsl::ops {
using struct_::StructOp;
using struct_::StructOpKind;
}  // namespace korvane::dsl::ops
