// Column lookup by first exact name and the required-column check.
#include "korvane/arrow/validate.hpp"

namespace korvane::arrow {

// Scans from index 0 and stops at the first hit: for fields a, b, a the name `a` gives 0. Names
// are compared byte for byte, so case matters.
int find_field(const ::arrow::Schema& schema, std::string_view name) {
  const int count = schema.num_fields();
  for (int index = 0; index < count; ++index) {
    if (schema.field(index)->name() == name) {
      return index;
    }
  }
  return -1;
}

int find_column_index(const ::arrow::RecordBatch& batch, std::string_view name) {
  return find_field(*batch.schema(), name);
}

// The negative index is tested first, so -1 never reaches `column`.
std::shared_ptr<::arrow::Array> find_column(const ::arrow::RecordBatch& batch, std::string_view name) {
  const int index = find_column_index(batch, name);
  return index < 0 ? nullptr : batch.column(index);
}

// Reads only the schema, so a batch without rows passes as long as the field exists.
Result<std::shared_ptr<::arrow::DataType>> validate_field_exists(const ::arrow::RecordBatch& batch,
                                                                 std::string_view name) {
  const int index = find_column_index(batch, name);
  if (index < 0) {
    std::string text = "Missing the '";
    // Uses `append` because the name is a string_view; it goes in unescaped.
    text.append(name).append("' column");
    return Error(std::move(text));
  }
  return batch.schema()->field(index)->type();
}

std::string type_text(const ::arrow::DataType& type) { return type.ToString(); }

// Looks at the outer id only: a dictionary with string values answers false, as do the binary
// types.
bool is_utf8_type(const ::arrow::DataType& type) {
  switch (type.id()) {
    case ::arrow::Type::STRING:
    case ::arrow::Type::LARGE_STRING:
    case ::arrow::Type::STRING_VIEW:
      return true;
    default:
      return false;
  }
}

}  // namespace korvane::arrow
