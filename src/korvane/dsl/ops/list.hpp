// List operations of the expression language: the operation type `ListOp`
// with the options fixed when an expression is parsed.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace korvane::dsl::ops::list {

enum class ListOpKind : uint8_t {
  Concat = 0,
  Length = 1,
  Contains = 2,
  Get = 3,
  Slice = 4,
  Reverse = 5,
  Sort = 6,
  Unique = 7,
  DropNulls = 8,
  Sum = 9,
  Min = 10,
  Max = 11,
  ArgMin = 12,
  ArgMax = 13,
  Mean = 14,
  Median = 15,
  Any = 16,
  All = 17,
  CountMatches = 18,
  NUnique = 19,
  Join = 20,
  Shift = 21,
  GatherEvery = 22,
  SetOperation = 23,
  Eval = 24,
  Filter = 25,
  Explode = 26,
  ToStruct = 27,
};

enum class SetOperationKind : uint8_t { Union = 0, Intersection = 1, Difference = 2, SymmetricDifference = 3 };

// One list operation with its options. Only the options of `kind` are
// meaningful: Contains.nulls_equal, Get.null_on_oob, Sort.descending and
// nulls_last, Any/All/Join.ignore_nulls, SetOperation.set_kind,
// Explode.empty_as_null and keep_nulls, ToStruct.names.
struct ListOp {
  ListOpKind kind = ListOpKind::Concat;
  bool nulls_equal = true;
  bool null_on_oob = false;
  bool descending = false;
  bool nulls_last = false;
  bool ignore_nulls = true;
  bool empty_as_null = true;
  bool keep_nulls = true;
  SetOperationKind set_kind = SetOperationKind::Union;
  std::vector<std::string> names;
};

}  // namespace korvane::dsl::ops::list

namespace korvane::dsl::ops {
using list::ListOp;
using list::ListOpKind;
}  // namespace korvane::dsl::ops
