// Typed native kernels over graph stores: the kernel interface, the search
// adapter that lets the serial engine drive a typed kernel over a store, the
// owned output paths, the typed payload cache, and the typed runs and
// streams.
//
// Namespaces of this folder:
// - `korvane::traversal::typed`: `TypedKernel`, `TypedEdgeCtx`,
//   `TypedKernelAdapter`, `OwnedGraphPath`, `OwnedSearchResult`,
//   `materialize_owned`, `TypedPayloadCache` with `payload_slot` and
//   `cached_payloads`, `TypedStream`, and the runs and streams
//   (`run_typed_*`, `stream_typed_*`).
// - `korvane::traversal::native`: `NativeSearchAdapter`.
//
// The record-batch helpers, the Parquet payload files and the two graph
// stores that these build on live in the graph library (graph/typed/).
#pragma once

#include "korvane/traversal/typed/materialize_owned.hpp"
#include "korvane/traversal/typed/native_search_adapter.hpp"
#include "korvane/traversal/typed/owned_graph_path.hpp"
#include "korvane/traversal/typed/owned_search_result.hpp"
#include "korvane/traversal/typed/typed_kernel.hpp"
#include "korvane/traversal/typed/typed_payload_cache.hpp"
#include "korvane/traversal/typed/typed_runs.hpp"
#include "korvane/traversal/typed/typed_stream.hpp"
