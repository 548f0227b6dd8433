"""A small road network for the native-kernel tests, as Arrow tables and as
Parquet files, and graphs built from it in the three ways a native search
can meet: from Arrow tables, from Parquet eagerly and from Parquet lazily.

Places a..e (string IDs, or 10..14 as u64 IDs), roads with a weight:

    r0 a->b 1   r1 a->c 1   r2 b->d 1   r3 c->d null   r4 d->e 1   r5 b->e 5

From a to e within a budget of 10 there are three routes; the one over c
exists only because a null weight counts as 0.
"""

import pyarrow as pa
import pyarrow.parquet as pq

import _korvane
from arrow_tables import edges_table, nodes_table

STR = pa.string()
U64 = pa.uint64()
KINDS = ["arrow", "eager", "lazy"]


def place_ids(id_type):
    return ["a", "b", "c", "d", "e"] if id_type == STR else [10, 11, 12, 13, 14]


def road_tables(id_type=STR, weights=(1, 1, 1, None, 1, 5), weight_type=pa.int64()):
    a, b, c, d, e = place_ids(id_type)
    nodes = nodes_table([a, b, c, d, e], id_type, kind=pa.array(["home", "shop", "shop", "hub", "depot"]))
    edges = edges_table(
        [(a, b), (a, c), (b, d), (c, d), (d, e), (b, e)],
        id_type,
        edge_ids=[f"r{row}" for row in range(6)] if id_type == STR else list(range(6)),
        weight=pa.array(list(weights), weight_type),
    )
    return nodes, edges


def write_files(folder, nodes, edges):
    """The tables as Parquet files (nodes in groups of 2 rows, edges of 4); their paths."""
    nodes_path, edges_path = str(folder / "nodes.parquet"), str(folder / "edges.parquet")
    pq.write_table(nodes, nodes_path, row_group_size=2)
    pq.write_table(edges, edges_path, row_group_size=4)
    return nodes_path, edges_path


def make_graph(kind, folder, id_type=STR, **table_options):
    """The road network as a Graph built from Arrow tables or loaded from Parquet files."""
    nodes, edges = road_tables(id_type, **table_options)
    if kind == "arrow":
        return _korvane.Graph(nodes, edges)
    return _korvane.Graph.from_parquet(*write_files(folder, nodes, edges), payloads=kind)


def budget(target="e", limit=10, column="weight"):
    return {"weight_col": column, "budget": limit, "target": target}
