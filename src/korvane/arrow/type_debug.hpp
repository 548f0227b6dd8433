// The debug spelling of Arrow data types in messages (the `{:?}` form of a
// data type): simple types by CamelCase name (Null, Float16, Date32, Binary,
// Utf8View, ...), parameterised types as the name with their parameters in
// parentheses:
//   Decimal128(10, 2)              FixedSizeBinary(16)
//   Timestamp(Millisecond, None)   Timestamp(Microsecond, Some("UTC"))
//   Time32(Second)                 Duration(Nanosecond)
//   Interval(MonthDayNano)         List(Int64), LargeList(Utf8), ListView(Int64)
//   FixedSizeList(Int64, 3)        Map(Utf8, Int64)
//   Dictionary(Int32, Utf8)        RunEndEncoded(Int32, Utf8)
//   Struct("a": Int64, "b": Utf8)  SparseUnion("a": Int64) / DenseUnion(...)
//   Extension("name", Storage)
//
// A pure function; safe from any thread.
#pragma once

#include <string>

#include <arrow/type_fwd.h>

namespace korvane::arrow {

// Like every header of this namespace: `arrow::X` inside `korvane` keeps
// naming Arrow's own X (see korvane/arrow/validate.hpp).
using namespace ::arrow;  // NOLINT

std::string type_debug(const ::arrow::DataType& type);

}  // namespace korvane::arrow
