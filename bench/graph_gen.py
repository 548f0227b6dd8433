"""Generated benchmark graphs with power-law degrees, as pyarrow tables.

An edge's source has rank floor(n * u**3) and its destination rank
floor(n * v**2) (u, v uniform in [0, 1)), so low ranks collect most edges;
ranks are scattered over the node rows by a random permutation. The same
graph comes in three ID variants:

- "dense": node IDs 0..n-1 and edge IDs 0..m-1 in row order;
- "u64": scattered unique u64 IDs (a bijective 64-bit mix of the row);
- "str": the decimal text of the u64 variant's IDs.

`GeneratedGraph` also keeps the internal (row) form of the edges, which the
other libraries are built from, and the hub (the node of rank 0, the one with
the most out-edges).
"""

from __future__ import annotations

from dataclasses import dataclass

import numpy as np
import pyarrow as pa


def mix64(values: np.ndarray) -> np.ndarray:
    """MurmurHash3's finaliser over uint64 (a bijection, so IDs stay unique)."""
    key = values.astype(np.uint64, copy=True)
    key ^= key >> np.uint64(33)
    key *= np.uint64(0xFF51AFD7ED558CCD)
    key ^= key >> np.uint64(33)
    key *= np.uint64(0xC4CEB9FE1A85EC53)
    key ^= key >> np.uint64(33)
    return key


@dataclass
class GeneratedGraph:
    variant: str
    node_count: int
    src_rows: np.ndarray  # int64 internal source of each edge row
    dest_rows: np.ndarray  # int64 internal destination of each edge row
    nodes: pa.Table
    edges: pa.Table
    node_ids: np.ndarray | None  # external ID of each row (u64 variant), None when dense or str
    hub_row: int

    def external(self, row: int):
        """The external ID of a node row, as Python sees it in this variant."""
        if self.variant == "dense":
            return int(row)
        node_id = int(mix64(np.array([row], dtype=np.uint64))[0])
        return str(node_id) if self.variant == "str" else node_id


def generate(node_count: int, edge_count: int, variant: str = "dense", seed: int = 42) -> GeneratedGraph:
    rng = np.random.default_rng(seed)
    row_of_rank = rng.permutation(node_count).astype(np.int64)
    u = rng.random(edge_count)
    v = rng.random(edge_count)
    src_rank = np.minimum((node_count * u**3).astype(np.int64), node_count - 1)
    dest_rank = np.minimum((node_count * v**2).astype(np.int64), node_count - 1)
    src_rows = row_of_rank[src_rank]
    dest_rows = row_of_rank[dest_rank]

    node_rows = np.arange(node_count, dtype=np.uint64)
    edge_rows = np.arange(edge_count, dtype=np.uint64)
    node_ids = None
    if variant == "dense":
        node_col = pa.array(node_rows)
        edge_col = pa.array(edge_rows)
        src_col = pa.array(src_rows.astype(np.uint64))
        dest_col = pa.array(dest_rows.astype(np.uint64))
    elif variant in ("u64", "str"):
        node_ids = mix64(node_rows)
        node_col = pa.array(node_ids)
        edge_col = pa.array(mix64(edge_rows))
        src_col = pa.array(node_ids[src_rows])
        dest_col = pa.array(node_ids[dest_rows])
        if variant == "str":
            node_col, edge_col, src_col, dest_col = (
                col.cast(pa.string()) for col in (node_col, edge_col, src_col, dest_col)
            )
            node_ids = None
    else:
        raise ValueError(f"unknown variant {variant!r}")

    nodes = pa.table({"id": node_col})
    edges = pa.table({"id": edge_col, "src": src_col, "dest": dest_col})
    return GeneratedGraph(
        variant=variant,
        node_count=node_count,
        src_rows=src_rows,
        dest_rows=dest_rows,
        nodes=nodes,
        edges=edges,
        node_ids=node_ids,
        hub_row=int(row_of_rank[0]),
    )
