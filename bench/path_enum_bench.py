"""Constrained path enumeration: korvane against networkx and DuckDB.

The task: from a set of start nodes, enumerate every simple path of exactly
DEPTH edges whose summed edge cost stays within a budget. It is run in one
process by

  (a) korvane, an expression kernel written in Polars, serial and parallel;
  (b) a plain Python depth-first loop over a networkx DiGraph's adjacency;
  (c) DuckDB, a recursive CTE carrying the cost and the node list of each
      path (the cycle check is `list_contains` on that list).

The graph is generated: uniform random edges without self loops or repeated
(src, dest) pairs, edge costs 1..10. (b) and (c) run on a subset of the start
nodes; korvane runs on that subset too (for the ratios and the check that
all three find exactly the same paths, compared as tuples of edge IDs) and
then on the whole start set, serially and in parallel (checked equal).

Usage: .venv/bin/python bench/path_enum_bench.py [--nodes 100000]
       [--edges 1000000] [--starts 500] [--subset 100] [--budget 16]
Needs the built _korvane module on the path (`make build`, or PYTHONPATH
pointing at a build folder).
"""

from __future__ import annotations

import argparse
import os
import time

# NumPy's BLAS threads spin after use and would compete with the worker pool.
os.environ.setdefault("OPENBLAS_NUM_THREADS", "1")

import duckdb
import networkx as nx
import numpy as np
import polars as pl
import pyarrow as pa

import _korvane

DEPTH = 4


def generate(node_count: int, edge_count: int, seed: int):
    """Edge arrays (src, dest, cost) with unique (src, dest) pairs and no self loops."""
    rng = np.random.default_rng(seed)
    src = np.empty(0, dtype=np.int64)
    dest = np.empty(0, dtype=np.int64)
    while len(src) < edge_count:
        extra = int((edge_count - len(src)) * 1.05) + 16
        src = np.concatenate([src, rng.integers(0, node_count, extra)])
        dest = np.concatenate([dest, rng.integers(0, node_count, extra)])
        keep = src != dest
        src, dest = src[keep], dest[keep]
        _, first = np.unique(src * node_count + dest, return_index=True)
        first.sort()
        src, dest = src[first], dest[first]
    src, dest = src[:edge_count], dest[:edge_count]
    cost = rng.integers(1, 11, edge_count)
    return src, dest, cost


def timed(function):
    began = time.perf_counter()
    value = function()
    return value, time.perf_counter() - began


# ---- (a) korvane ------------------------------------------------------------


def korvane_graph(node_count, src, dest, cost):
    nodes = pa.table({"id": pa.array(np.arange(node_count, dtype=np.uint64))})
    edges = pa.table(
        {
            "id": pa.array(np.arange(len(src), dtype=np.uint64)),
            "src": pa.array(src.astype(np.uint64)),
            "dest": pa.array(dest.astype(np.uint64)),
            "cost": pa.array(cost.astype(np.int64)),
        }
    )
    return _korvane.Graph(nodes, edges)


def budget_kernel(budget: int):
    return _korvane.Kernel(
        visit=pl.col("state.cost") + pl.col("edge.cost") <= budget,
        next_state={"cost": pl.col("state.cost") + pl.col("edge.cost"), "hops": pl.col("state.hops") + 1},
        stop=pl.col("state.hops") == DEPTH,
        initial_state={"cost": 0, "hops": 0},
    )


def korvane_paths(graph, kernel, starts, parallel):
    """(edge-ID tuples, search seconds, conversion seconds, stats)."""
    traversal = _korvane.Traversal(kernel, starts, max_depth=DEPTH, parallel=parallel)
    result, searched = timed(lambda: graph.search(traversal))
    taken, converted = timed(result._take_paths)
    return [tuple(edges) for _, edges, _, _ in taken], searched, converted, result.stats


# ---- (b) networkx -------------------------------------------------------------


def networkx_graph(src, dest, cost):
    graph = nx.DiGraph()
    graph.add_edges_from(
        (int(s), int(d), {"id": row, "cost": int(c)}) for row, (s, d, c) in enumerate(zip(src, dest, cost))
    )
    return graph


def networkx_paths(graph, starts, budget):
    adjacency = graph.adj
    found = []

    def extend(node, spent, on_path, edge_ids):
        for target, data in adjacency[node].items():
            if target in on_path:
                continue
            total = spent + data["cost"]
            if total > budget:
                continue
            edge_ids.append(data["id"])
            if len(edge_ids) == DEPTH:
                found.append(tuple(edge_ids))
            else:
                on_path.add(target)
                extend(target, total, on_path, edge_ids)
                on_path.discard(target)
            edge_ids.pop()

    for start in starts:
        if start in adjacency:
            extend(start, 0, {start}, [])
    return found


# ---- (c) DuckDB ---------------------------------------------------------------


def duckdb_connection(src, dest, cost):
    connection = duckdb.connect()
    edges = pa.table({"id": np.arange(len(src), dtype=np.int64), "src": src, "dest": dest, "cost": cost})
    connection.register("edges_arrow", edges)
    connection.execute("CREATE TABLE edges AS SELECT * FROM edges_arrow")
    connection.execute("CREATE INDEX edges_src ON edges (src)")
    return connection


DUCKDB_QUERY = f"""
WITH RECURSIVE walk(node, cost, hops, nodes, edge_ids) AS (
    SELECT e.dest, e.cost, 1, [e.src, e.dest], [e.id]
    FROM edges e JOIN starts s ON e.src = s.id
    WHERE e.cost <= $budget
  UNION ALL
    SELECT e.dest, w.cost + e.cost, w.hops + 1, list_append(w.nodes, e.dest), list_append(w.edge_ids, e.id)
    FROM walk w JOIN edges e ON e.src = w.node
    WHERE w.hops < {DEPTH} AND w.cost + e.cost <= $budget AND NOT list_contains(w.nodes, e.dest)
)
SELECT edge_ids FROM walk WHERE hops = {DEPTH}
"""


def duckdb_paths(connection, starts, budget):
    connection.register("starts", pa.table({"id": pa.array(starts, pa.int64())}))
    table = connection.sql(DUCKDB_QUERY, params={"budget": budget}).to_arrow_table()
    connection.unregister("starts")
    return table


# ---- the run ------------------------------------------------------------------


def ratio(slow, fast):
    return f"{slow / fast:8.1f}x" if fast > 0 else "     n/a"


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--nodes", type=int, default=100_000)
    parser.add_argument("--edges", type=int, default=1_000_000)
    parser.add_argument("--starts", type=int, default=500, help="start nodes of the full korvane run")
    parser.add_argument("--subset", type=int, default=100, help="start nodes shared by all three")
    parser.add_argument("--budget", type=int, default=16)
    parser.add_argument("--seed", type=int, default=7)
    args = parser.parse_args()

    src, dest, cost = generate(args.nodes, args.edges, args.seed)
    starts = [int(node) for node in np.random.default_rng(args.seed + 1).permutation(args.nodes)[: args.starts]]
    subset = starts[: args.subset]
    print(f"graph: {args.nodes} nodes, {len(src)} edges; simple paths of {DEPTH} edges with cost <= {args.budget}")
    print(f"korvane pool threads: {_korvane.worker_thread_count()}")

    graph, seconds = timed(lambda: korvane_graph(args.nodes, src, dest, cost))
    print(f"\nbuild   korvane graph        {seconds:8.2f} s")
    nx_graph, seconds = timed(lambda: networkx_graph(src, dest, cost))
    print(f"build   networkx DiGraph     {seconds:8.2f} s")
    connection, seconds = timed(lambda: duckdb_connection(src, dest, cost))
    print(f"build   DuckDB table+index   {seconds:8.2f} s")
    kernel = budget_kernel(args.budget)

    # Same subset of start nodes for all three.
    print(f"\n{len(subset)} start nodes, all three:")
    serial, serial_search, serial_convert, _ = korvane_paths(graph, kernel, subset, parallel=False)
    parallel, parallel_search, parallel_convert, _ = korvane_paths(graph, kernel, subset, parallel=True)
    python_paths, python_seconds = timed(lambda: networkx_paths(nx_graph, subset, args.budget))
    duck_table, duck_seconds = timed(lambda: duckdb_paths(connection, subset, args.budget))
    duck_paths = [tuple(edges) for edges in duck_table.column("edge_ids").to_pylist()]

    serial_total = serial_search + serial_convert
    parallel_total = parallel_search + parallel_convert
    rows = [
        ("korvane serial", serial_total, len(serial)),
        ("korvane parallel", parallel_total, len(parallel)),
        ("networkx + Python DFS", python_seconds, len(python_paths)),
        ("DuckDB recursive CTE", duck_seconds, len(duck_paths)),
    ]
    for name, seconds, count in rows:
        print(f"  {name:<24} {seconds:8.3f} s  {count:>10} paths")
    print(f"  (korvane search / conversion to Python: serial {serial_search:.3f} / {serial_convert:.3f} s, "
          f"parallel {parallel_search:.3f} / {parallel_convert:.3f} s)")
    print(f"  networkx / korvane serial   {ratio(python_seconds, serial_total)}")
    print(f"  networkx / korvane parallel {ratio(python_seconds, parallel_total)}")
    print(f"  DuckDB / korvane serial     {ratio(duck_seconds, serial_total)}")
    print(f"  DuckDB / korvane parallel   {ratio(duck_seconds, parallel_total)}")

    expected = set(serial)
    checks = {
        "korvane parallel": set(parallel),
        "networkx": set(python_paths),
        "DuckDB": set(duck_paths),
    }
    same = len(expected) == len(serial) and all(
        found == expected and len(found) == count
        for (found, count) in zip(checks.values(), (len(parallel), len(python_paths), len(duck_paths)))
    )
    for name, found in checks.items():
        if found != expected:
            print(f"  MISMATCH {name}: {len(found - expected)} extra, {len(expected - found)} missing")
    print(f"  same set of paths in all four runs: {'yes' if same else 'NO'}")

    # The whole start set, korvane only.
    print(f"\n{len(starts)} start nodes, korvane only:")
    serial_all, serial_search, serial_convert, serial_stats = korvane_paths(graph, kernel, starts, parallel=False)
    parallel_all, parallel_search, parallel_convert, parallel_stats = korvane_paths(graph, kernel, starts, parallel=True)
    print(f"  serial    search {serial_search:7.3f} s + conversion {serial_convert:6.3f} s  {len(serial_all):>10} paths"
          f"  ({serial_stats.evaluated_edges} edges evaluated)")
    print(f"  parallel  search {parallel_search:7.3f} s + conversion {parallel_convert:6.3f} s  {len(parallel_all):>10} paths"
          f"  ({parallel_stats.parallel_edges} edges in parallel work)")
    print(f"  parallel speed-up of the search {ratio(serial_search, parallel_search)}")
    print(f"  serial and parallel found the same paths: {'yes' if sorted(serial_all) == sorted(parallel_all) else 'NO'}")
    if not same or sorted(serial_all) != sorted(parallel_all):
        raise SystemExit(1)


if __name__ == "__main__":
    main()
