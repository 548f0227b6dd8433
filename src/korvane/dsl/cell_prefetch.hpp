// `CellPrefetch`: the payload cells that an edge's transition is going to
// read, touched (a cache prefetch hint) before the transition evaluates
// anything.
//
// An expression kernel reads a few payload cells per edge (say the edge's
// kind, its weight and the target node's score), each at an unpredictable
// row of a large column. Evaluated one after the other, each read waits for
// its own cache miss; touched together first, the misses overlap. Binding
// notes every payload column of the kernel once (per table side); the
// transition then touches, for its edge, the cell of each noted column at
// the source, target or edge row.
//
// Only the first buffer a cell read goes to is touched: the values of
// fixed-width and Boolean columns, the offsets (or views) of string and list
// columns. Struct columns are not touched. A touch is a hint only: it reads
// nothing and cannot fail.
//
// Thread safety: immutable after binding; `touch` may run on any number of
// threads at once. The noted buffers belong to the graph's payload tables
// and stay valid while the graph is not changed.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include <arrow/type_fwd.h>

namespace korvane::dsl::bind {

class CellPrefetch {
 public:
  // Which row of an edge a column is read at.
  enum class Row : uint8_t { Src, Dest, Edge };

  // Notes column `name` of `table` (its first column of that name), read at
  // `row`. Columns that are missing, of a type that is not touched, or
  // already noted for the same row are skipped.
  void note(const arrow::RecordBatch& table, std::string_view name, Row row);

  // Touches the noted cells of the edge `edge` from node row `from` to node
  // row `to`.
  // Always inlined: a call to a function that only prefetches counts, for
  // the optimiser, as a call without effect, and is dropped.
  [[gnu::always_inline]] void touch(uint32_t from, uint32_t to, uint32_t edge) const noexcept {
    const uint64_t rows[3] = {from, to, edge};  // by Row
    for (const Column& column : columns_) {
      __builtin_prefetch(column.base + (((column.first + rows[static_cast<size_t>(column.row)]) * column.bits_per_cell) >> 3));
    }
  }

  size_t size() const noexcept { return columns_.size(); }

 private:
  struct Column {
    const uint8_t* base;     // the buffer holding the cells
    uint64_t first;          // the array's offset into the buffer, in cells
    uint64_t bits_per_cell;  // 1 for Boolean values
    Row row;
  };

  std::vector<Column> columns_;
};

}  // namespace korvane::dsl::bind
