// Struct operations on values (see struct_.hpp).
#include "korvane/dsl/ops/struct_.hpp"

#include <string>

namespace korvane::dsl::ops::struct_ {

namespace {

// The struct argument: none for Null; "missing struct op argument 0" or
// "expected struct, got {:?}" otherwise.
Result<const StructFields*> struct_arg(std::span<const Value> values) {
  if (values.empty()) return Error("missing struct op argument 0");
  const Value& value = values[0];
  // A null pointer is a success that stands for a Null argument, so callers must test for it
  // before dereferencing. The cast gives the pointer type that `Result` holds.
  if (value.is_null()) return static_cast<const StructFields*>(nullptr);
  if (!value.is_struct()) return Error("expected struct, got " + value.debug());
  // The pointer borrows from the caller's `values` and must not outlive them.
  return &value.struct_fields();
}

Result<Value> field_by_name(const StructOp& op, std::span<const Value> values) {
  KV_ASSIGN_OR_RETURN(const StructFields* fields, struct_arg(values));
  if (fields == nullptr) return Value::null();
  // Guards `names[0]` below. A Null struct has already returned, so it gives Null even when
  // `names` is empty.
  KV_CHECK(!op.names.empty(), "FieldByName without a name");
  for (const auto& [name, value] : *fields) {
    if (name == op.names[0]) return value;
  }
  return Value::null();
}

Result<Value> rename_fields(const StructOp& op, std::span<const Value> values) {
  KV_ASSIGN_OR_RETURN(const StructFields* fields, struct_arg(values));
  if (fields == nullptr) return Value::null();
  StructFields renamed;
  renamed.reserve(fields->size());
  for (size_t index = 0; index < fields->size(); ++index) {
    // The suffix is the zero-based field position: fields x, y, z with names {a, b} become a, b,
    // field_2. Surplus names are ignored, and repeated names are not rejected.
    renamed.emplace_back(index < op.names.size() ? op.names[index] : "field_" + std::to_string(index),
                         (*fields)[index].second);
  }
  return Value::structure(std::move(renamed));
}

}  // namespace

Result<Value> eval(const StructOp& op, std::span<const Value> values) {
  switch (op.kind) {
    case StructOpKind::FieldByName: return field_by_name(op, values);
    case StructOpKind::RenameFields: return rename_fields(op, values);
    case StructOpKind::JsonEncode:
      // `struct_arg` is not used here because it would reject the non-struct values that
      // JsonEncode accepts.
      if (values.empty()) return Error("missing struct argument");
      if (values[0].is_null()) return Value::null();
      return Value::str(values[0].json_text());
    case StructOpKind::WithFields: return Error("struct with_fields requires expression context");
  }
  // Reached only when `kind` holds none of the enumerators, since each case returns.
  programming_error("internal error: entered unreachable code: struct operation kind");
}

}  // namespace korvane::dsl::ops::struct_
