// The payload column cache and the integer reading of payload values.
#include "korvane/traversal/kernel.hpp"

#include <cmath>
#include <utility>

#include "korvane/text.hpp"

namespace korvane::traversal::kernel {

// Reads integer payload cells by column name, binding each column once per side and then reusing
// its reader. An edge read takes the stored reader, fetches the cell at the edge's row and narrows
// it to an optional u64, with errors of each step passed up. Readers are found by side and name
// alone, so one cache must serve a single table per side: a later call with another table gets the
// reader bound to the first.
Result<const ColumnReader*> PayloadCache::stored_reader(Side side, const arrow::RecordBatch& table,
                                                        std::string_view name) const {
  Cell& readers = cell(side);
  {
    // This borrow must end with the block, because the insertion below takes an exclusive borrow
    // of the same cell.
    const auto lookup = readers.borrows.shared("payload cache already mutably borrowed");
    auto found = readers.map.find(absl::string_view(name.data(), name.size()));
    if (found != readers.map.end()) return &found->second;
  }
  KV_ASSIGN_OR_RETURN(ColumnReader bound, ColumnReader::bind(table, name));
  const auto insertion = readers.borrows.exclusive("payload cache already borrowed");
  // The key is an owned string, so the caller's name need not outlive the call.
  auto inserted = readers.map.emplace(std::string(name), std::move(bound));
  return &inserted.first->second;
}

Result<ColumnReader> PayloadCache::reader(Side side, const arrow::RecordBatch& table, std::string_view name) const {
  KV_ASSIGN_OR_RETURN(const ColumnReader* stored, stored_reader(side, table, name));
  return *stored;
}

size_t PayloadCache::size(Side side) const { return cell(side).map.size(); }

Result<std::optional<uint64_t>> as_u64(dsl::Value value) {
  using Kind = dsl::Value::Kind;
  switch (value.kind()) {
    case Kind::Null:
      return std::optional<uint64_t>();
    case Kind::I64: {
      const int64_t v = value.i64_value();
      if (v < 0) {
        return Error("cannot read negative value " + std::to_string(v) + " as u64");
      }
      return std::optional<uint64_t>(static_cast<uint64_t>(v));
    }
    case Kind::U64:
      return std::optional<uint64_t>(value.u64_value());
    case Kind::F64: {
      const double x = value.f64_value();
      // 2^64 exactly; every finite double below it converts without overflow.
      constexpr double two_to_64 = 18446744073709551616.0;
      // The range is checked before the cast, since converting NaN or an out-of-range double is
      // undefined. For example, 3.0 gives 3 and -0.0 gives 0, while 2.5 fails the trunc test.
      if (std::isfinite(x) && x >= 0.0 && x < two_to_64 && std::trunc(x) == x) {
        return std::optional<uint64_t>(static_cast<uint64_t>(x));
      }
      return Error("cannot read f64 " + text::float_plain(x) + " as u64 without loss");
    }
    default:
      return Error("expected an integer value, got " + value.debug());
  }
}

Result<std::optional<uint64_t>> read_edge_u64(const graph::Graph& graph, const PayloadCache& payloads,
                                              uint32_t edge, std::string_view name) {
  const auto& table = graph.repo.edge_payloads();
  KV_CHECK(table != nullptr, "edge payload table");
  KV_ASSIGN_OR_RETURN(const ColumnReader* reader, payloads.stored_reader(PayloadCache::Side::Edge, *table, name));
  KV_ASSIGN_OR_RETURN(dsl::Value value, reader->value(edge));
  return as_u64(std::move(value));
}

}  // namespace korvane::traversal::kernel
