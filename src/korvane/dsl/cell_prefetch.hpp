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
    touch_at(columns_[static_cast<size_t>(Row::Src)], from);
    touch_at(columns_[static_cast<size_t>(Row::Dest)], to);
    touch_at(columns_[static_cast<size_t>(Row::Edge)], edge);
  }

  size_t size() const noexcept { return columns_[0].size() + columns_[1].size() + columns_[2].size(); }

 private:
  struct Column {
    const uint8_t* base;  // the buffer holding the cells
    uint64_t first;       // the array's offset into the buffer, in cells
    uint8_t width_shift;  // log2 of the bits per cell (0 for Boolean values)
  };

  [[gnu::always_inline]] static void touch_at(const std::vector<Column>& columns, uint64_t row) noexcept {
    for (const Column& column : columns) {
      __builtin_prefetch(column.base + (((column.first + row) << column.width_shift) >> 3));
    }
  }

  std::vector<Column> columns_[3];  // by Row: the columns read at that row
};

}  // namespace korvane::dsl::bind
