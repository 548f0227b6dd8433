// List operations of the expression language: the operation type `ListOp`
// with the options fixed when an expression is parsed, and `eval`, which
// applies one operation to argument values the evaluator has computed (the
// list first). The two operations that evaluate an expression per element,
// Eval and Filter, need the unevaluated expressions and are applied by
// `eval_with_exprs` (list_exprs.hpp).
//
// Argument rules of every operation but Concat: no argument fails with
// "missing list op argument 0"; a Null list gives Null before any other
// argument is fetched or checked; a value that is neither Null nor a List
// fails with "expected list, got {:?}"; further arguments are fetched only
// when the operation reaches them ("missing list op argument {}"), and
// integer arguments must be I64 or U64 ("expected integer").
//
// Results are new values; elements are shared with the arguments, never
// changed (values are immutable). Concat, the one operation here whose result
// can nest deeper than its arguments, fails with "value is nested deeper than
// 1000 levels" where it would exceed `kMaxDepth`.
//
// Pure functions; safe from any thread.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "korvane/dsl/value.hpp"
#include "korvane/error.hpp"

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

// Applies `op` to `values` (the list first). Eval and Filter fail with
// "list op requires expression context".
Result<Value> eval(const ListOp& op, std::span<const Value> values);

}  // namespace korvane::dsl::ops::list

namespace korvane::dsl::ops {
using list::ListOp;
using list::ListOpKind;
}  // namespace korvane::dsl::ops
