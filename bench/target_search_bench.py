"""Budgeted search for target nodes from Python: korvane beside DuckDB and a
plain Python loop (run by hand; prints times and ratios, asserts nothing).

The search (the same as bench/target_search_bench.cpp): a graph of N nodes
and M edges with both ends uniform at random, an edge column `w` (u64,
1..5) and a node column `is_target` (about 5% true). From 200 start nodes,
depth first to depth 4, simple paths:
  visit       state.cost + edge.w <= 12
  next_state  cost = state.cost + edge.w      (initial cost 0)
  stop        dest.is_target
A path is output when its last edge reaches a target node and is never
extended. Run side by side in one process:

  korvane     the Polars expression kernel, serial and on the worker pool
              (search only; the conversion of the paths to Python is timed
              apart)
  duckdb-cols a recursive CTE over a narrow edge table (src, dest, w, and
              the target flag of dest) sorted by source, the visited nodes
              carried as one column per depth; 1 thread and 8 threads
  duckdb-list the plain recursive CTE: the visited nodes as a list,
              checked with list_contains; 1 thread and 8 threads
  python      a depth-first loop over flat lists (CSR offsets, targets,
              weights in adjacency order, target flags)

The korvane and DuckDB forms run in turns, round after round (--repeat
rounds, the best time of each kept), so that a drift of the machine's speed
does not favour one of them. Every form must find the same number of paths
(checked and printed).

Usage: .venv/bin/python bench/target_search_bench.py [--sizes 100000:1000000,1000000:10000000]
       [--starts 200] [--repeat 3] [--skip-python]
Needs the built _korvane module on the path (`make build`).
"""

from __future__ import annotations

import argparse
import os
import time

os.environ.setdefault("OPENBLAS_NUM_THREADS", "1")

import duckdb
import numpy as np
import polars as pl
import pyarrow as pa

import _korvane

BUDGET = 12
DEPTH = 4


def generate(node_count: int, edge_count: int, seed: int = 42):
    rng = np.random.default_rng(seed)
    src = rng.integers(0, node_count, edge_count, dtype=np.uint64)
    dest = rng.integers(0, node_count, edge_count, dtype=np.uint64)
    w = rng.integers(1, 6, edge_count, dtype=np.uint64)
    is_target = rng.integers(0, 20, node_count) == 0
    return src, dest, w, is_target


def best(function, repeat: int):
    """(last value, shortest time of `repeat` runs). Each run's value is
    dropped before the next run's clock starts: freeing a result is its
    reader's work, not the search's."""
    fastest = float("inf")
    value = None
    for _ in range(repeat):
        value = None
        began = time.perf_counter()
        value = function()
        fastest = min(fastest, time.perf_counter() - began)
    return value, fastest


def interleaved_best(forms, repeat: int):
    """{name: (last value, shortest time)} of `repeat` rounds that each run
    every form once, in turn. The machine's speed drifts (its virtual CPUs
    are shared), so the forms take their turns side by side rather than one
    after the other; each value is dropped before that form's next clock."""
    results = {name: (None, float("inf")) for name in forms}
    for _ in range(repeat):
        for name, function in forms.items():
            results[name] = (None, results[name][1])
            began = time.perf_counter()
            value = function()
            results[name] = (value, min(results[name][1], time.perf_counter() - began))
    return results


# ---- korvane ------------------------------------------------------------------


def korvane_graph(node_count, src, dest, w, is_target):
    nodes = pa.table({"id": pa.array(np.arange(node_count, dtype=np.uint64)), "is_target": pa.array(is_target)})
    edges = pa.table(
        {
            "id": pa.array(np.arange(len(src), dtype=np.uint64)),
            "src": pa.array(src),
            "dest": pa.array(dest),
            "w": pa.array(w),
        }
    )
    return _korvane.Graph(nodes, edges)


def korvane_kernel():
    cost = pl.col("state.cost") + pl.col("edge.w")
    return _korvane.Kernel(
        visit=cost <= BUDGET, next_state={"cost": cost}, stop=pl.col("dest.is_target"), initial_state={"cost": 0}
    )


def korvane_search(graph, kernel, starts, parallel):
    return graph.search(_korvane.Traversal(kernel, starts, max_depth=DEPTH, parallel=parallel))


# ---- DuckDB -------------------------------------------------------------------


def duckdb_connection(src, dest, w, is_target, threads):
    connection = duckdb.connect()
    connection.execute(f"SET threads = {threads}")
    order = np.argsort(src, kind="stable")
    edges = pa.table(
        {
            "src": src[order].astype(np.int64),
            "dest": dest[order].astype(np.int64),
            "w": w[order].astype(np.int64),
            "t": is_target[dest[order].astype(np.int64)],
        }
    )
    connection.register("edges_arrow", edges)
    connection.execute("CREATE TABLE edges AS SELECT * FROM edges_arrow ORDER BY src")
    connection.unregister("edges_arrow")
    return connection


# The visited nodes as columns n0..n3 (-1 while unset).
DUCKDB_COLUMNS = f"""
WITH RECURSIVE walk(node, cost, depth, n0, n1, n2, n3, done) AS (
    SELECT id, 0, 0, id, -1, -1, -1, false FROM starts
  UNION ALL
    SELECT e.dest, w.cost + e.w, w.depth + 1, w.n0,
           CASE WHEN w.depth = 0 THEN e.dest ELSE w.n1 END,
           CASE WHEN w.depth = 1 THEN e.dest ELSE w.n2 END,
           CASE WHEN w.depth = 2 THEN e.dest ELSE w.n3 END,
           e.t
    FROM walk w JOIN edges e ON e.src = w.node
    WHERE NOT w.done AND w.depth < {DEPTH} AND w.cost + e.w <= {BUDGET}
      AND e.dest <> w.n0 AND e.dest <> w.n1 AND e.dest <> w.n2 AND e.dest <> w.n3
)
SELECT count(*) FROM walk WHERE done
"""

# The plain form: the visited nodes as a list.
DUCKDB_LIST = f"""
WITH RECURSIVE walk(node, cost, depth, nodes, done) AS (
    SELECT id, 0, 0, [id], false FROM starts
  UNION ALL
    SELECT e.dest, w.cost + e.w, w.depth + 1, list_append(w.nodes, e.dest), e.t
    FROM walk w JOIN edges e ON e.src = w.node
    WHERE NOT w.done AND w.depth < {DEPTH} AND w.cost + e.w <= {BUDGET} AND NOT list_contains(w.nodes, e.dest)
)
SELECT count(*) FROM walk WHERE done
"""


def duckdb_count(connection, query, starts):
    connection.register("starts", pa.table({"id": pa.array(starts, pa.int64())}))
    try:
        return connection.sql(query).fetchall()[0][0]
    finally:
        connection.unregister("starts")


# ---- plain Python ---------------------------------------------------------------


def python_lists(node_count, src, dest, w, is_target):
    order = np.argsort(src, kind="stable")
    offsets = np.zeros(node_count + 1, dtype=np.int64)
    np.cumsum(np.bincount(src.astype(np.int64), minlength=node_count), out=offsets[1:])
    return offsets.tolist(), dest[order].astype(np.int64).tolist(), w[order].astype(np.int64).tolist(), is_target.tolist()


def python_count(lists, starts):
    offsets, targets, weights, is_target = lists
    on_path = set()
    found = 0

    def walk(node, cost, depth):
        nonlocal found
        if depth >= DEPTH:
            return
        for slot in range(offsets[node], offsets[node + 1]):
            to = targets[slot]
            if to in on_path:
                continue
            total = cost + weights[slot]
            if total > BUDGET:
                continue
            if is_target[to]:
                found += 1
            else:
                on_path.add(to)
                walk(to, total, depth + 1)
                on_path.discard(to)

    for start in starts:
        on_path.add(start)
        walk(start, 0, 0)
        on_path.discard(start)
    return found


# ---- the run ------------------------------------------------------------------


def run_size(node_count, edge_count, args):
    src, dest, w, is_target = generate(node_count, edge_count)
    starts = [(s * 7919) % node_count for s in range(args.starts)]
    print(f"\n{node_count} nodes, {edge_count} edges; {len(starts)} starts, depth {DEPTH}, budget {BUDGET}")
    graph = korvane_graph(node_count, src, dest, w, is_target)
    kernel = korvane_kernel()
    times = {}
    counts = {}

    def row(name, count, seconds):
        times[name] = seconds
        counts[name] = count
        print(f"  {name:<20} {seconds:8.4f} s  {count:8d} paths")

    workers = f"korvane {_korvane.worker_thread_count()} workers"
    korvane_forms = {"korvane serial": False, workers: True}
    forms = {
        name: lambda parallel=parallel: korvane_search(graph, kernel, starts, parallel)
        for name, parallel in korvane_forms.items()
    }
    connections = {threads: duckdb_connection(src, dest, w, is_target, threads) for threads in (1, 8)}
    for threads, connection in connections.items():
        for query, name in ((DUCKDB_COLUMNS, "duckdb-cols"), (DUCKDB_LIST, "duckdb-list")):
            forms[f"{name} {threads} thr"] = lambda connection=connection, query=query: duckdb_count(
                connection, query, starts
            )
    for name, (value, seconds) in interleaved_best(forms, args.repeat).items():
        if name not in korvane_forms:
            row(name, value, seconds)
            continue
        row(name, value.stats.stopped_paths, seconds)
        parallel = korvane_forms[name]
        _, converted = best(lambda: korvane_search(graph, kernel, starts, parallel)._take_paths(), 1)
        print(f"  {'':<20} (search + paths to Python: {converted:.4f} s)")
    for connection in connections.values():
        connection.close()
    if not args.skip_python:
        lists = python_lists(node_count, src, dest, w, is_target)
        count, seconds = best(lambda: python_count(lists, starts), 1)
        row("python loop", count, seconds)

    serial = times["korvane serial"]
    pooled = times[workers]
    duck1 = min(times["duckdb-cols 1 thr"], times["duckdb-list 1 thr"])
    duck8 = min(times["duckdb-cols 8 thr"], times["duckdb-list 8 thr"])
    print(f"  same path count everywhere: {'yes' if len(set(counts.values())) == 1 else 'NO ' + str(counts)}")
    print(f"  best DuckDB 1 thread / korvane serial:   {duck1 / serial:6.2f}  (> 1: korvane faster)")
    print(f"  best DuckDB 8 threads / korvane workers: {duck8 / pooled:6.2f}")
    if "python loop" in times:
        print(f"  python loop / korvane serial:            {times['python loop'] / serial:6.2f}")


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--sizes", default="100000:1000000,1000000:10000000")
    parser.add_argument("--starts", type=int, default=200)
    parser.add_argument("--repeat", type=int, default=3)
    parser.add_argument("--skip-python", action="store_true")
    args = parser.parse_args()
    print(f"korvane pool threads: {_korvane.worker_thread_count()}")
    for size in args.sizes.split(","):
        nodes, edges = (int(part) for part in size.split(":"))
        run_size(nodes, edges, args)


if __name__ == "__main__":
    main()
