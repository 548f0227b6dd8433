// The search drivers: run a search to completion.
//
// `search` drains the top-level `GraphCursor` (serial or parallel, as the
// options and the pool decide); `search_serial` always drives one serial
// `Cursor` (the typed native runs use it). Both return every path of batches
// of SEARCH_BATCH_SIZE until the cursor is exhausted, in order, with the
// cursor's statistics at that moment. The first error is returned alone: a
// failed search returns no paths at all. A cursor closes itself on
// exhaustion or error.
//
// Thread safety: run on the calling thread; a parallel search uses the worker
// pool and returns when all its tasks are done.
#pragma once

#include <utility>
#include <vector>

#include "korvane/error.hpp"
#include "korvane/traversal/engine/cursor.hpp"
#include "korvane/traversal/engine/drain.hpp"
#include "korvane/traversal/engine/graph_cursor.hpp"
#include "korvane/traversal/engine/search_adapter.hpp"
#include "korvane/traversal/run_options.hpp"

namespace korvane::traversal::engine {

template <SearchAdapter A>
Result<typename A::SearchOutput> search(const A& adapter, algo::RunOptions options) {
  using Top = cursor::parallel::GraphCursor<typename A::State, typename A::PayloadContext>;
  KV_ASSIGN_OR_RETURN(Top top, Top::create(std::move(options)));
  KV_ASSIGN_OR_RETURN(std::vector<typename A::Path> paths, top.drain(adapter, SEARCH_BATCH_SIZE));
  return typename A::SearchOutput{std::move(paths), top.stats()};
}

template <SearchAdapter A>
Result<typename A::SearchOutput> search_serial(const A& adapter, algo::RunOptions options) {
  using Serial = cursor::Cursor<typename A::State, typename A::PayloadContext>;
  KV_ASSIGN_OR_RETURN(Serial serial, Serial::create(std::move(options)));
  KV_ASSIGN_OR_RETURN(std::vector<typename A::Path> paths, drain_batches(serial, adapter, SEARCH_BATCH_SIZE));
  return typename A::SearchOutput{std::move(paths), serial.stats()};
}

}  // namespace korvane::traversal::engine
