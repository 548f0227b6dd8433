// Finishing the state collector into a struct value.
#include "korvane/traversal/state_encoder/object.hpp"

namespace korvane::traversal::state_encoder {

// Walking the map in key order yields the struct already sorted, so nothing sorts here; map keys
// are const, so names are copied while values are moved out.
Result<dsl::Value> Object::finish() && {
  dsl::StructFields fields;
  fields.reserve(fields_.size());
  for (auto& [name, value] : fields_) fields.emplace_back(name, std::move(value));
  dsl::Value record = dsl::Value::structure(std::move(fields));
  if (!variant_.has_value()) return record;
  dsl::StructFields wrapped;
  wrapped.emplace_back(std::string(*variant_), std::move(record));
  return dsl::Value::structure(std::move(wrapped));
}

}  // namespace korvane::traversal::state_encoder
