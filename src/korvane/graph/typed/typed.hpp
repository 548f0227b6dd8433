// The graph-storage side of typed native kernels and Parquet graphs: reading
// graph tables and payload rows from Parquet files, the record-batch helpers
// that present and decode payload columns, and the two graph stores through
// which typed kernels see a graph.
//
// Namespaces of this folder:
// - `korvane::traversal::typed`: `PayloadField`, `ArrowRow`, `DecodePayload`,
//   `EmptyPayload` and the record-batch helpers; `ParquetPaths`, the Parquet
//   table reads (`read_parquet_tables`, `read_parquet_topology`, ...), the
//   open file with its footer (`ParquetFooter`), `ParquetPayloadFile` and the
//   lazy store `ParquetGraphStore`.
// - `korvane::traversal::native`: the store interface `GraphStore` with
//   `OutgoingEdge`, the shared `StoreTopology` and the eager store
//   `EagerGraphStore`.
//
// They live in the graph library because `Graph::from_parquet` builds on the
// Parquet reads and the stores work on the graph's own tables and adjacency.
#pragma once

#include "korvane/graph/typed/arrow_row.hpp"
#include "korvane/graph/typed/eager_graph_store.hpp"
#include "korvane/graph/typed/graph_store.hpp"
#include "korvane/graph/typed/parquet_graph_store.hpp"
#include "korvane/graph/typed/parquet_paths.hpp"
#include "korvane/graph/typed/parquet_payload_file.hpp"
#include "korvane/graph/typed/parquet_tables.hpp"
#include "korvane/graph/typed/payload_field.hpp"
#include "korvane/graph/typed/record_batches.hpp"
