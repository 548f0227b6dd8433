// Arrow's failures as the system's errors: the Arrow library's own message
// (without its status-code prefix) becomes the root message.
//
// Pure functions; safe from any thread.
#pragma once

#include <arrow/result.h>
#include <arrow/status.h>

#include "korvane/error.hpp"

namespace korvane::arrow {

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
