// Small builders of Arrow arrays and record batches for tests: typed columns
// with nulls (std::nullopt), the three UTF-8 string layouts, any other type
// from JSON text, unchecked arrays from raw buffers, and nodes/edges tables
// for graphs.
//
//   using namespace korvane::test_tables;
//   auto nodes = nodes_u64({0, 1, 2}, {column("name", str_array({"a", "b", null}))});
//   auto edges = edges_u64({{0, 0, 1}, {1, 1, 2}});               // (id, src, dest)
//   auto snodes = nodes_str({"a", "b"}, StrKind::LargeUtf8);
//   auto batch = make_batch({column("x", json_array(arrow::list(arrow::int64()), "[[1], null]"))});
//   auto broken = raw_array(arrow::utf8(), 2, {nullptr, buffer_of<int32_t>({0, 9, 2}), data});
//
// Builder failures throw std::runtime_error (a test failure). Header-only.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include <arrow/api.h>
#include <arrow/json/from_string.h>

namespace korvane::test_tables {

inline constexpr std::nullopt_t null = std::nullopt;

enum class StrKind { Utf8, LargeUtf8, Utf8View };

template <class T>
T unwrap(::arrow::Result<T> result) {
  if (!result.ok()) {
    throw std::runtime_error("test table builder: " + result.status().ToString());
  }
  return std::move(result).ValueOrDie();
}

inline void check(const ::arrow::Status& status) {
  if (!status.ok()) {
    throw std::runtime_error("test table builder: " + status.ToString());
  }
}

// A numeric array of Arrow type `ArrowType` (UInt64Type, Int32Type, ...).
template <class ArrowType, class C = typename ArrowType::c_type>
std::shared_ptr<::arrow::Array> numeric_array(const std::vector<std::optional<C>>& values) {
  ::arrow::NumericBuilder<ArrowType> builder;
  check(builder.Reserve(static_cast<int64_t>(values.size())));
  for (const auto& value : values) {
    if (value) {
      builder.UnsafeAppend(*value);
    } else {
      builder.UnsafeAppendNull();
    }
  }
  return unwrap(builder.Finish());
}

inline std::shared_ptr<::arrow::Array> u64_array(const std::vector<std::optional<uint64_t>>& values) {
  return numeric_array<::arrow::UInt64Type>(values);
}
inline std::shared_ptr<::arrow::Array> u32_array(const std::vector<std::optional<uint32_t>>& values) {
  return numeric_array<::arrow::UInt32Type>(values);
}
inline std::shared_ptr<::arrow::Array> i64_array(const std::vector<std::optional<int64_t>>& values) {
  return numeric_array<::arrow::Int64Type>(values);
}
inline std::shared_ptr<::arrow::Array> i32_array(const std::vector<std::optional<int32_t>>& values) {
  return numeric_array<::arrow::Int32Type>(values);
}
inline std::shared_ptr<::arrow::Array> f64_array(const std::vector<std::optional<double>>& values) {
  return numeric_array<::arrow::DoubleType>(values);
}

inline std::shared_ptr<::arrow::Array> bool_array(const std::vector<std::optional<bool>>& values) {
  ::arrow::BooleanBuilder builder;
  for (const auto& value : values) {
    check(value ? builder.Append(*value) : builder.AppendNull());
  }
  return unwrap(builder.Finish());
}

namespace detail {
template <class Builder>
std::shared_ptr<::arrow::Array> build_strings(const std::vector<std::optional<std::string>>& values) {
  Builder builder;
  int64_t bytes = 0;
  for (const auto& value : values) bytes += value ? static_cast<int64_t>(value->size()) : 0;
  check(builder.Reserve(static_cast<int64_t>(values.size())));
  check(builder.ReserveData(bytes));
  for (const auto& value : values) {
    check(value ? builder.Append(*value) : builder.AppendNull());
  }
  return unwrap(builder.Finish());
}
}  // namespace detail

// A string array in the chosen layout (Utf8, LargeUtf8 or Utf8View).
inline std::shared_ptr<::arrow::Array> str_array(const std::vector<std::optional<std::string>>& values,
                                                 StrKind kind = StrKind::Utf8) {
  switch (kind) {
    case StrKind::Utf8:
      return detail::build_strings<::arrow::StringBuilder>(values);
    case StrKind::LargeUtf8:
      return detail::build_strings<::arrow::LargeStringBuilder>(values);
    case StrKind::Utf8View:
      return detail::build_strings<::arrow::StringViewBuilder>(values);
  }
  throw std::runtime_error("unknown string kind");
}

// An array of any type from its JSON text, e.g. json_array(arrow::list(arrow::int64()), "[[1, 2], null]").
inline std::shared_ptr<::arrow::Array> json_array(const std::shared_ptr<::arrow::DataType>& type,
                                                  std::string_view json) {
  return unwrap(::arrow::json::ArrayFromJSONString(type, json));
}

// An array assembled from raw buffers and not checked, as a broken producer
// may hand one over.
inline std::shared_ptr<::arrow::Array> raw_array(std::shared_ptr<::arrow::DataType> type, int64_t length,
                                                 std::vector<std::shared_ptr<::arrow::Buffer>> buffers,
                                                 std::vector<std::shared_ptr<::arrow::ArrayData>> children = {},
                                                 int64_t null_count = ::arrow::kUnknownNullCount) {
  // The constructor keeps the buffers as given (ArrayData::Make would drop
  // the validity bitmap of a null count of 0, as no importer does).
  return ::arrow::MakeArray(std::make_shared<::arrow::ArrayData>(std::move(type), length, std::move(buffers),
                                                                 std::move(children), null_count));
}

// A buffer holding `items` (offsets, views, bytes, ...).
template <class T>
std::shared_ptr<::arrow::Buffer> buffer_of(std::vector<T> items) {
  return ::arrow::Buffer::FromVector(std::move(items));
}

// Two Utf8 rows whose offsets 0, 1000000, 2 point far past the 2 data bytes
// (the ends are in range, so Arrow's structural validation passes it).
inline std::shared_ptr<::arrow::Array> out_of_bounds_utf8() {
  return raw_array(::arrow::utf8(), 2,
                   {nullptr, buffer_of<int32_t>({0, 1000000, 2}), ::arrow::Buffer::FromString("ab")});
}

// A column of a record batch: name, data and field details.
struct Column {
  std::string name;
  std::shared_ptr<::arrow::Array> array;
  bool nullable = true;
  std::shared_ptr<const ::arrow::KeyValueMetadata> metadata = nullptr;
};

inline Column column(std::string name, std::shared_ptr<::arrow::Array> array) {
  return Column{std::move(name), std::move(array)};
}

// A record batch of the given columns, in order (duplicate names allowed).
// The row count defaults to the first column's length (0 without columns).
inline std::shared_ptr<::arrow::RecordBatch> make_batch(
    const std::vector<Column>& columns, std::optional<int64_t> rows = std::nullopt,
    std::shared_ptr<const ::arrow::KeyValueMetadata> schema_metadata = nullptr) {
  ::arrow::FieldVector fields;
  ::arrow::ArrayVector arrays;
  for (const auto& col : columns) {
    fields.push_back(::arrow::field(col.name, col.array->type(), col.nullable, col.metadata));
    arrays.push_back(col.array);
  }
  const int64_t row_count = rows ? *rows : (arrays.empty() ? 0 : arrays.front()->length());
  return ::arrow::RecordBatch::Make(::arrow::schema(std::move(fields), std::move(schema_metadata)), row_count,
                                    std::move(arrays));
}

namespace detail {
inline std::vector<Column> prepend(Column first, std::vector<Column> rest) {
  rest.insert(rest.begin(), std::move(first));
  return rest;
}

template <class T>
std::vector<std::optional<T>> optionals(const std::vector<T>& values) {
  return std::vector<std::optional<T>>(values.begin(), values.end());
}
}  // namespace detail

// Nodes table: `id` (UInt64) first, then the extra columns.
inline std::shared_ptr<::arrow::RecordBatch> nodes_u64(const std::vector<uint64_t>& ids,
                                                       std::vector<Column> extra = {}) {
  return make_batch(detail::prepend(column("id", u64_array(detail::optionals(ids))), std::move(extra)));
}

// Nodes table with ids 0 .. count-1 (a dense graph).
inline std::shared_ptr<::arrow::RecordBatch> dense_nodes(uint64_t count, std::vector<Column> extra = {}) {
  std::vector<uint64_t> ids(count);
  for (uint64_t index = 0; index < count; ++index) ids[index] = index;
  return nodes_u64(ids, std::move(extra));
}

// Edges table from (id, src, dest) rows: `id`, `src`, `dest` (UInt64), then the extra columns.
inline std::shared_ptr<::arrow::RecordBatch> edges_u64(const std::vector<std::array<uint64_t, 3>>& rows,
                                                       std::vector<Column> extra = {}) {
  std::vector<std::optional<uint64_t>> ids, srcs, dests;
  for (const auto& row : rows) {
    ids.push_back(row[0]);
    srcs.push_back(row[1]);
    dests.push_back(row[2]);
  }
  std::vector<Column> columns{column("id", u64_array(ids)), column("src", u64_array(srcs)),
                              column("dest", u64_array(dests))};
  for (auto& col : extra) columns.push_back(std::move(col));
  return make_batch(columns);
}

// Edges table from (src, dest) pairs with edge ids 0 .. m-1 in row order.
inline std::shared_ptr<::arrow::RecordBatch> dense_edges(const std::vector<std::pair<uint64_t, uint64_t>>& pairs,
                                                         std::vector<Column> extra = {}) {
  std::vector<std::array<uint64_t, 3>> rows;
  for (size_t index = 0; index < pairs.size(); ++index) {
    rows.push_back({index, pairs[index].first, pairs[index].second});
  }
  return edges_u64(rows, std::move(extra));
}

// Nodes table with string ids in the chosen layout.
inline std::shared_ptr<::arrow::RecordBatch> nodes_str(const std::vector<std::string>& ids,
                                                       StrKind kind = StrKind::Utf8,
                                                       std::vector<Column> extra = {}) {
  return make_batch(detail::prepend(column("id", str_array(detail::optionals(ids), kind)), std::move(extra)));
}

// Edges table from (id, src, dest) string rows, all three columns in the chosen layout.
inline std::shared_ptr<::arrow::RecordBatch> edges_str(
    const std::vector<std::array<std::string, 3>>& rows, StrKind kind = StrKind::Utf8,
    std::vector<Column> extra = {}) {
  std::vector<std::optional<std::string>> ids, srcs, dests;
  for (const auto& row : rows) {
    ids.push_back(row[0]);
    srcs.push_back(row[1]);
    dests.push_back(row[2]);
  }
  std::vector<Column> columns{column("id", str_array(ids, kind)), column("src", str_array(srcs, kind)),
                              column("dest", str_array(dests, kind))};
  for (auto& col : extra) columns.push_back(std::move(col));
  return make_batch(columns);
}

}  // namespace korvane::test_tables
