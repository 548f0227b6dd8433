// Helpers shared by the files of the list operations; not part of their
// public interface (see list.hpp).
//
// The aggregates, uniqueness and set operations get the elements of a list
// that is known to be present (the argument rules of `eval` have run).
#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <span>

#include "korvane/dsl/ops/list.hpp"
#include "korvane/dsl/value.hpp"
#include "korvane/error.hpp"

namespace korvane::dsl::ops::list::detail {

using Items = std::span<const Value>;

// "missing list op argument {index}".
Error missing_argument(size_t index);

// The comparability check of Sort and Median: the first non-null element is
// compared with every later non-null element; the first failure is returned
// ("cannot compare values"). After it, every pair of non-null elements
// compares.
Status check_comparable(Items items);

// Sum: integers exactly in 128 bits until the first F64, floats from there
// on; Nulls skipped; another element fails with "list sum expected numbers".
Result<Value> sum(Items items);
// Mean as F64; Null without numbers; "list mean expected numbers".
Result<Value> mean(Items items);
// Min (wanted less) and Max (wanted greater): the earliest best element;
// elements that do not compare with the best so far are ignored.
Value aggregate_order(Items items, std::weak_ordering wanted);
// ArgMin and ArgMax: the position of the element `aggregate_order` picks.
Value aggregate_arg_order(Items items, std::weak_ordering wanted);
// Median by selection.
Result<Value> aggregate_median(Items items);
// Any (any = true) and All, three-valued.
Result<Value> aggregate_bool(Items items, bool ignore_nulls, bool any);

// The first occurrences in list order (Unique).
ValueList unique(Items items);
// The number of first occurrences (NUnique).
uint64_t n_unique(Items items);
// Union, Intersection, Difference or SymmetricDifference of two lists.
ValueList set_operation(SetOperationKind kind, Items left, Items right);

}  // namespace korvane::dsl::ops::list::detail
