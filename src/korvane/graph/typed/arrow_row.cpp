// Column lookup of a payload row view.
#include "korvane/graph/typed/arrow_row.hpp"

#include "korvane/arrow/validate.hpp"
#include "korvane/graph/typed/record_batches.hpp"

namespace korvane::traversal::typed {

Result<std::reference_wrapper<const ::arrow::Array>> ArrowRow::column(std::string_view name) const {
  const int index = korvane::arrow::find_column_index(batch, name);
  if (index < 0) {
    return missing_column(*batch.schema(), name, "payload");
  }
  // columns() holds the boxed arrays, so no reference count is taken per row.
  return std::cref(*batch.columns()[static_cast<size_t>(index)]);
}

}  // namespace korvane::traversal::typed
