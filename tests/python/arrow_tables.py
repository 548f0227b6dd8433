"""Small builders of node and edge tables for the tests."""

import pyarrow as pa

import _korvane


def nodes_table(ids, id_type=pa.uint64(), **columns):
    return pa.table({"id": pa.array(ids, id_type), **columns})


def edges_table(pairs, id_type=pa.uint64(), edge_ids=None, **columns):
    """Edges from (src, dest) pairs; edge IDs default to the row positions."""
    if edge_ids is None:
        edge_ids = list(range(len(pairs))) if id_type == pa.uint64() else [f"e{i}" for i in range(len(pairs))]
    return pa.table(
        {
            "id": pa.array(edge_ids, id_type),
            "src": pa.array([src for src, _ in pairs], id_type),
            "dest": pa.array([dest for _, dest in pairs], id_type),
            **columns,
        }
    )


def single_batch(table):
    """A stream of exactly one batch, also for a table with no rows."""
    batch = pa.RecordBatch.from_pydict(table.to_pydict(), schema=table.schema)
    return pa.RecordBatchReader.from_batches(table.schema, [batch])


def make_graph(node_ids, pairs, id_type=pa.uint64(), edge_ids=None):
    return _korvane.Graph(
        single_batch(nodes_table(node_ids, id_type)),
        single_batch(edges_table(pairs, id_type, edge_ids)),
    )
