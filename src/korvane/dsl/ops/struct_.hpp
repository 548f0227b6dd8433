// Struct operations of the expression language.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace korvane::dsl::ops::struct_ {

enum class StructOpKind : uint8_t { FieldByName = 0, RenameFields = 1, WithFields = 2, JsonEncode = 3 };

// FieldByName carries one name (names[0]); RenameFields and WithFields their
// name arrays; JsonEncode nothing.
struct StructOp {
  StructOpKind kind = StructOpKind::JsonEncode;
  std::vector<std::string> names;
};

}  // namespace korvane::dsl::ops::struct_

namespace korvane::dsl::ops {
using struct_::StructOp;
using struct_::StructOpKind;
}  // namespace korvane::dsl::ops
