// Arrow's failures as the system's errors: the Arrow library's own message
// (without its status-code prefix) becomes the root message.
//
// Pure functions; safe from any thread.
#pragma once

#include <arrow/result.h>
#include <arrow/status.h>

#include "korvane/error.hpp"

namespace korvane::arrow {

// Like every header of this namespace: `arrow::X` inside `korvane` keeps
// naming Arrow's own X (see korvane/arrow/validate.hpp).
using namespace ::arrow;  // NOLINT

inline korvane::Error status_error(const ::arrow::Status& status) { return korvane::Error(status.message()); }

inline korvane::Status from_status(const ::arrow::Status& status) {
  if (!status.ok()) return status_error(status);
  return ok_status();
}

template <class T>
korvane::Result<T> from_result(::arrow::Result<T> result) {
  if (!result.ok()) return status_error(result.status());
  return std::move(result).ValueOrDie();
}

}  // namespace korvane::arrow
