// List aggregates: Sum, Mean, Min, Max, ArgMin, ArgMax, Median, Any, All.
//
// All but Median are one pass over the elements without allocating (but for
// the result). Median selects the middle element (std::nth_element) among
// pointers to the non-null elements instead of sorting copies of them.
// Numbers of mixed kinds meet as 64-bit floats, as in `Value::compare`.
#include <algorithm>
#include <optional>
#include <string>

#include <absl/container/inlined_vector.h>

#include "korvane/dsl/ops/list_detail.hpp"
#include "korvane/dsl/ops/scalar.hpp"

namespace korvane::dsl::ops::list::detail {

namespace {

using scalar::Int128;

// The first non-null element whose comparison with each later candidate
// gives `wanted` replaces it; elements that do not compare are skipped.
// Returns the position of the best element, or none without a non-null one.
std::optional<size_t> best_position(Items items, std::weak_ordering wanted) {
  std::optional<size_t> best;
  for (size_t index = 0; index < items.size(); ++index) {
    const Value& item = items[index];
    if (item.is_null()) continue;
    if (!best.has_value()) {
      best = index;
      continue;
    }
    const std::optional<std::weak_ordering> order = Value::try_compare(item, items[*best]);
    if (order.has_value() && *order == wanted) best = index;
  }
  return best;
}

// A comparator for selection: a failed comparison counts as equal (after
// `check_comparable` none fails).
bool ordered_before(const Value* left, const Value* right) {
  const std::optional<std::weak_ordering> order = Value::try_compare(*left, *right);
  return order.has_value() && *order == std::weak_ordering::less;
}

bool equivalent(const Value& left, const Value& right) {
  const std::optional<std::weak_ordering> order = Value::try_compare(left, right);
  return order.has_value() && *order == std::weak_ordering::equivalent;
}

}  // namespace

Result<Value> sum(Items items) {
  Int128 integers = 0;
  double floats = 0.0;
  bool saw_float = false;
  for (const Value& item : items) {
    if (item.is_null()) continue;
    if (!item.is_number()) return Error("list sum expected numbers");
    saw_float = saw_float || item.is_f64();
    if (saw_float) {
      floats += item.number_value();
    } else if (item.is_i64()) {
      integers += item.i64_value();
    } else {
      integers += item.u64_value();
    }
  }
  if (saw_float) return Value::f64(static_cast<double>(integers) + floats);
  return scalar::integer_result(integers);
}

Result<Value> mean(Items items) {
  double total = 0.0;
  uint64_t count = 0;
  for (const Value& item : items) {
    if (item.is_null()) continue;
    if (!item.is_number()) return Error("list mean expected numbers");
    total += item.number_value();
    ++count;
  }
  if (count == 0) return Value::null();
  return Value::f64(total / static_cast<double>(count));
}

Value aggregate_order(Items items, std::weak_ordering wanted) {
  const std::optional<size_t> best = best_position(items, wanted);
  return best.has_value() ? items[*best] : Value::null();
}

Value aggregate_arg_order(Items items, std::weak_ordering wanted) {
  const std::optional<size_t> best = best_position(items, wanted);
  return best.has_value() ? Value::u64(*best) : Value::null();
}

Result<Value> aggregate_median(Items items) {
  absl::InlinedVector<const Value*, 16> present;
  for (const Value& item : items) {
    if (!item.is_null()) present.push_back(&item);
  }
  if (present.empty()) return Value::null();
  KV_TRY(check_comparable(items));
  const size_t middle = present.size() / 2;
  std::nth_element(present.begin(), present.begin() + static_cast<std::ptrdiff_t>(middle), present.end(),
                   ordered_before);
  const Value& selected = *present[middle];
  if (present.size() % 2 == 1) {
    // Equal elements of different kinds (2 and 2.0) are interchangeable to
    // the selection; the first of them in list order is the median.
    for (const Value& item : items) {
      if (!item.is_null() && equivalent(item, selected)) return item;
    }
    return selected;
  }
  // The lower middle: the greatest element before the selected one.
  const Value* lower = present[0];
  for (size_t index = 1; index < middle; ++index) {
    if (!ordered_before(present[index], lower)) lower = present[index];
  }
  if (!lower->is_number() || !selected.is_number()) return Error("list median expected numbers");
  return Value::f64((selected.number_value() + lower->number_value()) * 0.5);
}

Result<Value> aggregate_bool(Items items, bool ignore_nulls, bool any) {
  // Any stops at the first true, All at the first false.
  const bool decisive = any;
  bool saw_null = false;
  for (const Value& item : items) {
    if (item.is_bool()) {
      if (item.bool_value() == decisive) return Value::boolean(decisive);
      continue;
    }
    if (item.is_null()) {
      saw_null = saw_null || !ignore_nulls;
      continue;
    }
    return Error(std::string(any ? "list any expected booleans, got " : "list all expected booleans, got ") +
                 item.debug());
  }
  if (saw_null) return Value::null();
  return Value::boolean(!decisive);
}

}  // namespace korvane::dsl::ops::list::detail
