// Value operations: truth test, list view, ordering, equality, conversion to a
// JSON value and its compact text, and the debug form shown in messages.
//
// Numbers of any kinds meet through 64-bit floats, both in `compare` and in
// `eq_value`. Struct equality looks each left field up among the right fields
// by name, taking the first right field of that name: a linear scan below 8
// fields, a name map built once from the right struct at 8 fields or more.
#include <cmath>
#include <string>
#include <string_view>

#include <absl/container/flat_hash_map.h>

#include "korvane/dsl/value.hpp"
#include "korvane/json_text.hpp"
#include "korvane/text.hpp"

namespace korvane::dsl::value {

namespace {

// Structs with at least this many fields compare through a name map.
constexpr size_t kStructMapThreshold = 8;

// The right struct's first value of `name`, by a scan from the start.
const Value* first_field_named(const StructFields& fields, std::string_view name) noexcept {
  for (const auto& [field_name, field_value] : fields) {
    if (field_name == name) return &field_value;
  }
  return nullptr;
}

bool struct_eq(const StructFields& left, const StructFields& right) {
  if (left.size() != right.size()) return false;
  if (left.size() < kStructMapThreshold) {
    for (const auto& [name, left_value] : left) {
      const Value* right_value = first_field_named(right, name);
      if (right_value == nullptr || !Value::eq_value(left_value, *right_value)) return false;
    }
    return true;
  }
  absl::flat_hash_map<std::string_view, const Value*> first_by_name;
  first_by_name.reserve(right.size());
  for (const auto& [name, right_value] : right) {
    first_by_name.try_emplace(name, &right_value);  // an existing name keeps its first value
  }
  for (const auto& [name, left_value] : left) {
    const auto found = first_by_name.find(name);
    if (found == first_by_name.end() || !Value::eq_value(left_value, *found->second)) return false;
  }
  return true;
}

}  // namespace

Result<bool> Value::truthy() const {
  switch (kind_) {
    case Kind::Null: return false;
    case Kind::Bool: return bool_;
    default: return Error("expected boolean expression, got " + debug());
  }
}

Result<const ValueList*> Value::as_list() const {
  switch (kind_) {
    case Kind::Null: return static_cast<const ValueList*>(nullptr);
    case Kind::List: return &list_items();
    default: return Error("expected list, got " + debug());
  }
}

std::optional<std::weak_ordering> Value::try_compare(const Value& left, const Value& right) noexcept {
  if (left.is_bool() && right.is_bool()) {
    return static_cast<int>(left.bool_value()) <=> static_cast<int>(right.bool_value());
  }
  if (left.is_str() && right.is_str()) {
    // string_view compares bytes as unsigned char: byte-wise lexicographic.
    const int order = left.str_value().compare(right.str_value());
    return order < 0 ? std::weak_ordering::less
                     : (order > 0 ? std::weak_ordering::greater : std::weak_ordering::equivalent);
  }
  if (left.is_number() && right.is_number()) {
    const double left_number = left.number_value();
    const double right_number = right.number_value();
    if (left_number < right_number) return std::weak_ordering::less;
    if (left_number > right_number) return std::weak_ordering::greater;
    if (left_number == right_number) return std::weak_ordering::equivalent;
  }
  return std::nullopt;
}

Result<std::weak_ordering> Value::compare(const Value& left, const Value& right) {
  const std::optional<std::weak_ordering> order = try_compare(left, right);
  if (!order.has_value()) return Error("cannot compare values");
  return *order;
}

bool Value::eq_value(const Value& left, const Value& right) {
  if (left.is_number() && right.is_number()) {
    return left.number_value() == right.number_value();
  }
  if (left.kind() != right.kind()) return false;
  switch (left.kind()) {
    case Kind::Null: return true;
    case Kind::Bool: return left.bool_value() == right.bool_value();
    case Kind::Str: return left.str_ == right.str_ || left.str_value() == right.str_value();
    case Kind::List: {
      // No shortcut for shared arrays: a list holding NaN is not equal to itself.
      const ValueList& left_items = left.list_items();
      const ValueList& right_items = right.list_items();
      if (left_items.size() != right_items.size()) return false;
      for (size_t index = 0; index < left_items.size(); ++index) {
        if (!eq_value(left_items[index], right_items[index])) return false;
      }
      return true;
    }
    case Kind::Struct: return struct_eq(left.struct_fields(), right.struct_fields());
    default: return false;  // numbers were handled above
  }
}

nlohmann::json Value::to_value() const {
  switch (kind_) {
    case Kind::Null: return nullptr;
    case Kind::Bool: return bool_;
    // Non-negative integers are held unsigned, as the JSON reader holds them.
    case Kind::I64:
      return i64_ < 0 ? nlohmann::json(i64_) : nlohmann::json(static_cast<uint64_t>(i64_));
    case Kind::U64: return u64_;
    case Kind::F64: return std::isfinite(f64_) ? nlohmann::json(f64_) : nlohmann::json(nullptr);
    case Kind::Str: return std::string(str_value());
    case Kind::List: {
      nlohmann::json array = nlohmann::json::array();
      auto& items = array.get_ref<nlohmann::json::array_t&>();
      items.reserve(list_items().size());
      for (const Value& item : list_items()) items.push_back(item.to_value());
      return array;
    }
    case Kind::Struct: {
      // The object keeps its members sorted by name; assigning the fields in
      // order lets the last field of a repeated name win.
      nlohmann::json object = nlohmann::json::object();
      for (const auto& [name, field_value] : struct_fields()) object[name] = field_value.to_value();
      return object;
    }
  }
  return nullptr;
}

std::string Value::json_text() const { return json::write_compact(to_value()); }

void Value::append_debug(std::string& out) const {
  switch (kind_) {
    case Kind::Null:
      out += "Null";
      return;
    case Kind::Bool:
      out += bool_ ? "Bool(true)" : "Bool(false)";
      return;
    case Kind::I64:
      out += "I64(";
      text::append_decimal(out, i64_);
      break;
    case Kind::U64:
      out += "U64(";
      text::append_decimal(out, u64_);
      break;
    case Kind::F64:
      out += "F64(";
      text::append_float_debug(out, f64_);
      break;
    case Kind::Str:
      out += "Str(";
      text::append_quoted(out, str_value());
      break;
    case Kind::List: {
      out += "List([";
      bool first = true;
      for (const Value& item : list_items()) {
        if (!first) out += ", ";
        first = false;
        item.append_debug(out);
      }
      out += "]";
      break;
    }
    case Kind::Struct: {
      out += "Struct([";
      bool first = true;
      for (const auto& [name, field_value] : struct_fields()) {
        if (!first) out += ", ";
        first = false;
        out.push_back('(');
        text::append_quoted(out, name);
        out += ", ";
        field_value.append_debug(out);
        out.push_back(')');
      }
      out += "]";
      break;
    }
  }
  out.push_back(')');
}

std::string Value::debug() const {
  std::string out;
  append_debug(out);
  return out;
}

}  // namespace korvane::dsl::value
