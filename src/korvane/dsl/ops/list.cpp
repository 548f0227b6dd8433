// List operations: the value-level entry `eval` with its argument rules, and
// the structural operations (Concat, Length, Contains, Get, Slice, Reverse,
// Sort, DropNulls, CountMatches, Join, Shift, GatherEvery, Explode,
// ToStruct). The aggregates live in list_aggregate.cpp, uniqueness and set
// operations in list_unique.cpp.
//
// Integer arguments are read as exact 128-bit integers, so index and length
// arithmetic cannot overflow.
#include "korvane/dsl/ops/list.hpp"

#include <algorithm>
#include <string>

#include "korvane/dsl/ops/list_detail.hpp"
#include "korvane/dsl/ops/scalar.hpp"
#include "korvane/text.hpp"

namespace korvane::dsl::ops::list {

namespace detail {

// Applies one list operation to argument values that are already computed. `eval` settles the
// kinds with special argument rules first, then resolves the first argument to a span of elements
// and hands that span to one function per kind. Those functions fetch their further arguments
// themselves through `arg` or `integer_arg`, so a missing or mistyped argument is reported only by
// an operation that uses it. Nothing is changed in place: each result is a new value built from
// copied elements.
Error missing_argument(size_t index) { return Error("missing list op argument " + std::to_string(index)); }

// One comparison per element against a single reference is enough, instead of one per pair. An
// empty list, a list of Nulls and a list with one non-null element all pass, since nothing is left
// to compare.
Status check_comparable(Items items) {
  const Value* reference = nullptr;
  for (const Value& item : items) {
    if (item.is_null()) continue;
    if (reference == nullptr) {
      reference = &item;
      continue;
    }
    if (!Value::try_compare(*reference, item).has_value()) return Error("cannot compare values");
  }
  return ok_status();
}

}  // namespace detail

namespace {

using detail::Items;
using scalar::Int128;
using Kind = ListOpKind;

// Argument `index` (1 or 2) of an operation.
Result<const Value*> arg(std::span<const Value> values, size_t index) {
  // The pointer refers into the caller's span, so it must not outlive `values`.
  if (index < values.size()) return &values[index];
  return detail::missing_argument(index);
}

// Argument `index` as an exact integer ("expected integer" for anything but
// I64 and U64, Null included).
Result<Int128> integer_arg(std::span<const Value> values, size_t index) {
  KV_ASSIGN_OR_RETURN(const Value* value, arg(values, index));
  return scalar::integer(*value);
}

// The magnitude must fit 64 bits. Negating while still in 128 bits matters for -2^63, whose
// magnitude no signed 64-bit integer can hold.
std::string decimal(Int128 value) {
  std::string out;
  if (value < 0) {
    out.push_back('-');
    text::append_decimal(out, static_cast<uint64_t>(-value));
  } else {
    text::append_decimal(out, static_cast<uint64_t>(value));
  }
  return out;
}

// Copies the half-open range [begin, end). Callers must ensure begin <= end <= items.size(); equal
// bounds give an empty list.
Value copy_range(Items items, size_t begin, size_t end) {
  return Value::list(ValueList(items.begin() + static_cast<std::ptrdiff_t>(begin),
                               items.begin() + static_cast<std::ptrdiff_t>(end)));
}

// The one list operation that can nest deeper than its arguments: an
// argument that is no list (a struct among them) becomes one element.
Result<Value> concat(std::span<const Value> values) {
  // Counting first lets the result be allocated once. The arguments [1, 2], 3 and Null count 2 + 1
  // + 1 and give [1, 2, 3, Null]; no arguments at all give an empty list.
  size_t total = 0;
  for (const Value& value : values) total += value.is_list() ? value.list_items().size() : 1;
  ValueList out;
  out.reserve(total);
  for (const Value& value : values) {
    if (value.is_list()) {
      out.insert(out.end(), value.list_items().begin(), value.list_items().end());
    } else {
      out.push_back(value);  // a Null stays one Null element
    }
  }
  // Wrapping a struct argument in the result adds a level around it, so this goes through
  // nested_list, which can fail, rather than Value::list.
  return Value::nested_list(std::move(out));
}

Result<Value> contains(const ListOp& op, Items items, std::span<const Value> values) {
  KV_ASSIGN_OR_RETURN(const Value* item, arg(values, 1));
  // Without nulls_equal a Null item has no answer, even for an empty list. A non-null item that is
  // not found still gives false, whether or not the list holds Nulls.
  if (item->is_null() && !op.nulls_equal) return Value::null();
  // eq_value matches a Null item with Null elements only, and a non-null
  // item with non-null elements only.
  for (const Value& element : items) {
    if (Value::eq_value(element, *item)) return Value::boolean(true);
  }
  return Value::boolean(false);
}

Result<Value> get(const ListOp& op, Items items, std::span<const Value> values) {
  KV_ASSIGN_OR_RETURN(Int128 index, integer_arg(values, 1));
  const auto length = static_cast<Int128>(items.size());
  // Negative indexes count from the end: with length 3, -1 becomes 2, while -4 becomes -1 and so
  // stays out of bounds.
  if (index < 0) index += length;
  if (index >= 0 && index < length) return items[static_cast<size_t>(index)];
  if (op.null_on_oob) return Value::null();
  return Error("list index " + decimal(index) + " is out of bounds for length " + decimal(length));
}

Result<Value> slice(Items items, std::span<const Value> values) {
  KV_ASSIGN_OR_RETURN(const Int128 offset, integer_arg(values, 1));
  KV_ASSIGN_OR_RETURN(Int128 length, integer_arg(values, 2));
  if (length < 0) length = 0;
  const auto size = static_cast<Int128>(items.size());
  // Both bounds are clamped to the list, and start <= end holds because length is no longer
  // negative. With 5 elements, offset -2 and length 10, start is 3 and end is min(13, 5) = 5,
  // which yields the last two elements.
  const Int128 start = offset >= 0 ? std::min(offset, size) : std::max(size + offset, Int128{0});
  const Int128 end = std::min(start + length, size);
  return copy_range(items, static_cast<size_t>(start), static_cast<size_t>(end));
}

Value reverse(Items items) { return Value::list(ValueList(items.rbegin(), items.rend())); }

// Sorts copies of the elements stably. Nulls go first (last with
// nulls_last) whatever `descending` says; `descending` reverses the
// comparison of two non-null values, so equal elements keep their input
// order in both directions.
Result<Value> sort_values(const ListOp& op, Items items) {
  // This must come before the sort. The comparator below answers false for a pair that does not
  // compare, which would make such values look equal and could break the consistent ordering
  // std::stable_sort requires.
  KV_TRY(detail::check_comparable(items));
  ValueList out(items.begin(), items.end());
  const bool nulls_last = op.nulls_last;
  const std::weak_ordering before = op.descending ? std::weak_ordering::greater : std::weak_ordering::less;
  std::stable_sort(out.begin(), out.end(), [&](const Value& left, const Value& right) {
    // Two Nulls must count as equal, or the comparator would not be a strict ordering. Sorting [2,
    // Null, 1] with `descending` gives [Null, 2, 1], and with nulls_last as well [2, 1, Null].
    if (left.is_null() || right.is_null()) {
      if (left.is_null() == right.is_null()) return false;
      return nulls_last ? right.is_null() : left.is_null();
    }
    const std::optional<std::weak_ordering> order = Value::try_compare(left, right);
    return order.has_value() && *order == before;
  });
  return Value::list(std::move(out));
}

Value drop_nulls(Items items) {
  ValueList out;
  out.reserve(items.size());
  for (const Value& item : items) {
    if (!item.is_null()) out.push_back(item);
  }
  return Value::list(std::move(out));
}

Result<Value> count_matches(Items items, std::span<const Value> values) {
  KV_ASSIGN_OR_RETURN(const Value* item, arg(values, 1));
  uint64_t count = 0;
  // A Null item counts the Null elements, with no option to change that: Null in [Null, 1, Null]
  // gives 2.
  for (const Value& element : items) count += Value::eq_value(element, *item) ? 1 : 0;
  return Value::u64(count);
}

Result<Value> join(const ListOp& op, Items items, std::span<const Value> values) {
  KV_ASSIGN_OR_RETURN(const Value* separator, arg(values, 1));
  // A Null separator decides the result before any element is looked at, so elements that are not
  // strings go unreported here.
  if (separator->is_null()) return Value::null();
  if (!separator->is_str()) return Error("list join separator must be a string, got " + separator->debug());
  std::string out;
  // A flag is used because neither the position nor an empty `out` would do: skipped Nulls must
  // leave no separator, so ["a", Null, "b"] joined by "-" gives "a-b", yet an empty first string
  // still gets one, so ["", "b"] gives "-b".
  bool first = true;
  for (const Value& item : items) {
    if (item.is_null()) {
      if (op.ignore_nulls) continue;
      return Value::null();
    }
    if (!item.is_str()) return Error("list join expected strings, got " + item.debug());
    if (!first) out += separator->str_value();
    first = false;
    out += item.str_value();
  }
  return Value::str(out);
}

Result<Value> shift(Items items, std::span<const Value> values) {
  KV_ASSIGN_OR_RETURN(const Int128 periods, integer_arg(values, 1));
  const auto size = static_cast<Int128>(items.size());
  // The result keeps the input's length, and positions that no element moves into stay Null.
  // Shifting [1, 2, 3] by 1 gives [Null, 1, 2], by -1 gives [2, 3, Null], and by 3 or more only
  // Nulls.
  ValueList out(items.size());
  for (Int128 from = 0; from < size; ++from) {
    const Int128 to = from + periods;
    if (to >= 0 && to < size) out[static_cast<size_t>(to)] = items[static_cast<size_t>(from)];
  }
  return Value::list(std::move(out));
}

Result<Value> gather_every(Items items, std::span<const Value> values) {
  KV_ASSIGN_OR_RETURN(const Int128 step, integer_arg(values, 1));
  KV_ASSIGN_OR_RETURN(Int128 offset, integer_arg(values, 2));
  // A step of zero would never advance the loop, and a negative one would run to positions below
  // zero.
  if (step <= 0) return Error("gather_every step must be positive");
  if (offset < 0) offset = 0;
  ValueList out;
  // With 5 elements, step 2 and offset 1 this takes positions 1 and 3. An offset at or past the
  // end gives an empty list.
  for (Int128 position = offset; position < static_cast<Int128>(items.size()); position += step) {
    out.push_back(items[static_cast<size_t>(position)]);
  }
  return Value::list(std::move(out));
}

// Flattens one level only. With both options on, [[1, 2], [], Null, 3] becomes [1, 2, Null, Null,
// 3]; with both off it becomes [1, 2, 3]. Nulls inside an inner list are copied whatever
// keep_nulls says.
Value explode(const ListOp& op, Items items) {
  ValueList out;
  out.reserve(items.size());
  for (const Value& item : items) {
    if (item.is_null()) {
      if (op.keep_nulls) out.emplace_back();
    } else if (item.is_list()) {
      const ValueList& inner = item.list_items();
      if (inner.empty()) {
        if (op.empty_as_null) out.emplace_back();
      } else {
        out.insert(out.end(), inner.begin(), inner.end());
      }
    } else {
      out.push_back(item);
    }
  }
  // Covers an empty input list, and one holding only Nulls that keep_nulls dropped: either gives a
  // single Null.
  if (out.empty() && op.empty_as_null) out.emplace_back();
  return Value::list(std::move(out));
}

// The names fix the number of fields: surplus elements are dropped and missing ones become Null,
// so names a and b over [7] give a = 7, b = Null.
Value to_struct(const ListOp& op, Items items) {
  StructFields fields;
  fields.reserve(op.names.size());
  for (size_t index = 0; index < op.names.size(); ++index) {
    fields.emplace_back(op.names[index], index < items.size() ? items[index] : Value::null());
  }
  return Value::structure(std::move(fields));
}

Result<Value> set_operation(const ListOp& op, Items items, std::span<const Value> values) {
  KV_ASSIGN_OR_RETURN(const Value* other, arg(values, 1));
  KV_ASSIGN_OR_RETURN(const ValueList* other_items, other->as_list());
  // as_list yields a null pointer for a Null value, so a Null on the right side makes the whole
  // result Null, as `eval` does for the left.
  if (other_items == nullptr) return Value::null();
  return Value::list(detail::set_operation(op.set_kind, items, *other_items));
}

}  // namespace

Result<Value> eval(const ListOp& op, std::span<const Value> values) {
  if (op.kind == Kind::Eval || op.kind == Kind::Filter) return Error("list op requires expression context");
  // Concat must leave before the checks below, because it accepts zero arguments, Nulls and values
  // that are not lists.
  if (op.kind == Kind::Concat) return concat(values);
  if (values.empty()) return detail::missing_argument(0);
  KV_ASSIGN_OR_RETURN(const ValueList* list, values[0].as_list());
  if (list == nullptr) return Value::null();
  // This only views the storage of values[0], which must stay alive until the operation has
  // returned.
  const Items items(*list);
  switch (op.kind) {
    case Kind::Length: return Value::u64(items.size());
    case Kind::Contains: return contains(op, items, values);
    case Kind::Get: return get(op, items, values);
    case Kind::Slice: return slice(items, values);
    case Kind::Reverse: return reverse(items);
    case Kind::Sort: return sort_values(op, items);
    case Kind::Unique: return Value::list(detail::unique(items));
    case Kind::DropNulls: return drop_nulls(items);
    case Kind::Sum: return detail::sum(items);
    case Kind::Min: return detail::aggregate_order(items, std::weak_ordering::less);
    case Kind::Max: return detail::aggregate_order(items, std::weak_ordering::greater);
    case Kind::ArgMin: return detail::aggregate_arg_order(items, std::weak_ordering::less);
    case Kind::ArgMax: return detail::aggregate_arg_order(items, std::weak_ordering::greater);
    case Kind::Mean: return detail::mean(items);
    case Kind::Median: return detail::aggregate_median(items);
    case Kind::Any: return detail::aggregate_bool(items, op.ignore_nulls, true);
    case Kind::All: return detail::aggregate_bool(items, op.ignore_nulls, false);
    case Kind::CountMatches: return count_matches(items, values);
    case Kind::NUnique: return Value::u64(detail::n_unique(items));
    case Kind::Join: return join(op, items, values);
    case Kind::Shift: return shift(items, values);
    case Kind::GatherEvery: return gather_every(items, values);
    case Kind::SetOperation: return set_operation(op, items, values);
    case Kind::Explode: return explode(op, items);
    case Kind::ToStruct: return to_struct(op, items);
    case Kind::Concat:
    case Kind::Eval:
    case Kind::Filter:
      break;  // handled above
  }
  programming_error("internal error: entered unreachable code: list operation kind");
}

}  // namespace korvane::dsl::ops::list
