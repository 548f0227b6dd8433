// The row view handed to payload decoders, and the decoder interface.
//
// - `ArrowRow`: row `row` of a record batch that the view does not own.
// - `DecodePayload`: a payload record type with `static Result<T> decode(const
//   ArrowRow&)`, which reads the columns it needs from the row.
// - `EmptyPayload`: the record of kernels that read no columns; it decodes to
//   nothing, reads nothing and never fails.
//
// Thread safety: a view only reads its batch; any number may read one batch
// at once. Views are valid while their batch lives.
#pragma once

#include <concepts>
#include <cstdint>
#include <functional>
#include <string_view>

#include <arrow/record_batch.h>

#include "korvane/error.hpp"

namespace korvane::traversal::typed {

struct ArrowRow {
  const ::arrow::RecordBatch& batch;
  uint64_t row;

  // The first column of the batch named `name`; when there is none, fails
  // with "missing payload column {:?}" over Arrow's lookup error. The
  // reference is valid while the batch lives.
  Result<std::reference_wrapper<const ::arrow::Array>> column(std::string_view name) const;
};

template <class T>
concept DecodePayload = requires(const ArrowRow& row) {
  { T::decode(row) } -> std::same_as<Result<T>>;
};

struct EmptyPayload {
  static Result<EmptyPayload> decode(const ArrowRow&) { return EmptyPayload{}; }
};
static_assert(DecodePayload<EmptyPayload>);

}  // namespace korvane::traversal::typed
