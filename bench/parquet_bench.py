"""Parquet loading benchmark: Graph.from_parquet against pyarrow.parquet.read_table
followed by _korvane.Graph(...) or by python-igraph construction.

Writes one generated graph with power-law degrees (bench/graph_gen.py; default
1M nodes and 10M edges) to a nodes and an edges Parquet file in row groups of
65536 rows, with payload columns beside the IDs (nodes: kind, score; edges:
weight, cost, label), then measures each way of loading it in a fresh child
process: the wall time of the load and the process's peak resident memory
above what it held after its imports.

Eager rows read every column; topology rows read only the ID columns:

- korvane from_parquet (eager / lazy): Graph.from_parquet(nodes, edges,
  payloads="eager" / "lazy");
- pyarrow + korvane Graph: pq.read_table of each file (all columns / the ID
  columns), chunks combined into one batch, then _korvane.Graph(nodes, edges);
- pyarrow + igraph: pq.read_table as above, the external IDs mapped to row
  indices with pyarrow.compute.index_in unless they already are row indices,
  then igraph.Graph(n, edges, directed=True) (topology only; payload columns
  stay in the Arrow tables).

Each case runs --repeat times, each time in a new process; the best time and
the smallest peak are reported. Ratios are korvane time / other time (below
1: korvane is faster). The estimate line gives the bytes of the ID columns
plus the CSR arrays, which the topology-only load cannot go below.

Run by hand once the module is built (make bench runs it), e.g.
    .venv/bin/python bench/parquet_bench.py
    .venv/bin/python bench/parquet_bench.py --variant u64 --nodes 100000 --edges 1000000
"""

from __future__ import annotations

import argparse
import json
import os
import subprocess
import sys
import time

import numpy as np
import pyarrow as pa
import pyarrow.parquet as pq

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from graph_gen import generate  # noqa: E402

ROW_GROUP_ROWS = 65536

CASES = {
    "eager": ["korvane from_parquet eager", "pyarrow + korvane Graph", "pyarrow + igraph"],
    "topology": ["korvane from_parquet lazy", "pyarrow ids + korvane Graph", "pyarrow ids + igraph"],
}
NODE_IDS = ["id"]
EDGE_IDS = ["id", "src", "dest"]


def write_files(node_count: int, edge_count: int, variant: str, folder: str) -> tuple[str, str]:
    """The graph's Parquet files, written once per size and variant and reused."""
    os.makedirs(folder, exist_ok=True)
    stem = os.path.join(folder, f"{variant}-{node_count}-{edge_count}")
    nodes_path, edges_path = f"{stem}-nodes.parquet", f"{stem}-edges.parquet"
    if os.path.exists(nodes_path) and os.path.exists(edges_path):
        return nodes_path, edges_path
    start = time.perf_counter()
    g = generate(node_count, edge_count, variant)
    rng = np.random.default_rng(7)
    kinds = np.array(["home", "shop", "depot", "hub"])
    nodes = g.nodes.append_column("kind", pa.array(kinds[rng.integers(0, 4, node_count)])).append_column(
        "score", pa.array(rng.random(node_count))
    )
    edges = (
        g.edges.append_column("weight", pa.array(rng.integers(0, 100, edge_count)))
        .append_column("cost", pa.array(rng.random(edge_count)))
        .append_column("label", pa.array(np.char.add("road-", rng.integers(0, 1000, edge_count).astype(str))))
    )
    pq.write_table(nodes, nodes_path, row_group_size=ROW_GROUP_ROWS)
    pq.write_table(edges, edges_path, row_group_size=ROW_GROUP_ROWS)
    print(f"(wrote the {variant} graph's Parquet files in {time.perf_counter() - start:.1f} s)")
    return nodes_path, edges_path


def peak_kb() -> int:
    """This process's peak resident memory (VmHWM; ru_maxrss would count the parent's peak)."""
    with open("/proc/self/status") as status:
        for line in status:
            if line.startswith("VmHWM:"):
                return int(line.split()[1])
    raise RuntimeError("no VmHWM in /proc/self/status")


def child(case: str, nodes_path: str, edges_path: str, variant: str) -> None:
    """Runs one load in this process and prints its time and memory as JSON."""
    import pyarrow.compute as pc

    import _korvane

    if "igraph" in case:
        import igraph

    ids_only = case in CASES["topology"]

    def read(path, id_columns):
        return pq.read_table(path, columns=id_columns if ids_only else None).combine_chunks()

    base = peak_kb()
    start = time.perf_counter()
    if case.startswith("korvane from_parquet"):
        graph = _korvane.Graph.from_parquet(nodes_path, edges_path, payloads="lazy" if ids_only else "eager")
        counts = (graph.node_count, graph.edge_count)
    else:
        nodes, edges = read(nodes_path, NODE_IDS), read(edges_path, EDGE_IDS)
        if "korvane" in case:
            graph = _korvane.Graph(nodes, edges)
            counts = (graph.node_count, graph.edge_count)
        else:
            src, dest = edges.column("src"), edges.column("dest")
            if variant != "dense":
                src = pc.index_in(src, value_set=nodes.column("id"))
                dest = pc.index_in(dest, value_set=nodes.column("id"))
            pairs = np.column_stack([src.to_numpy(), dest.to_numpy()])
            graph = igraph.Graph(n=nodes.num_rows, edges=pairs, directed=True)
            counts = (graph.vcount(), graph.ecount())
    elapsed = time.perf_counter() - start
    print(json.dumps({"ms": elapsed * 1000.0, "peak_mb": (peak_kb() - base) / 1024.0, "counts": counts}))


def run_case(case: str, paths: tuple[str, str], variant: str, repeat: int, module_path: str | None) -> dict:
    env = dict(os.environ)
    if module_path:
        env["PYTHONPATH"] = os.path.abspath(module_path) + os.pathsep + env.get("PYTHONPATH", "")
    runs = []
    for _ in range(repeat):
        out = subprocess.run(
            [sys.executable, os.path.abspath(__file__), "--child", case, *paths, "--variant", variant],
            capture_output=True,
            text=True,
            env=env,
        )
        if out.returncode != 0:
            return {"error": out.stderr.strip().splitlines()[-1] if out.stderr.strip() else f"exit {out.returncode}"}
        runs.append(json.loads(out.stdout.strip().splitlines()[-1]))
    return {
        "ms": min(run["ms"] for run in runs),
        "peak_mb": min(run["peak_mb"] for run in runs),
        "counts": runs[0]["counts"],
    }


def estimate_mb(paths: tuple[str, str], node_count: int, edge_count: int) -> float:
    """The ID columns as Arrow arrays plus the CSR arrays (offsets, targets, edge rows)."""
    id_bytes = 0
    for path, columns in ((paths[0], NODE_IDS), (paths[1], EDGE_IDS)):
        id_bytes += pq.read_table(path, columns=columns).nbytes
    csr_bytes = 4 * (node_count + 1) + 8 * edge_count
    return (id_bytes + csr_bytes) / 2**20


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--nodes", type=int, default=1_000_000)
    parser.add_argument("--edges", type=int, default=10_000_000)
    parser.add_argument("--variant", default="dense", choices=["dense", "u64", "str"])
    parser.add_argument("--repeat", type=int, default=3)
    parser.add_argument("--dir", default=os.path.join("build", "bench", "parquet"), help="where the files are kept")
    parser.add_argument("--module-path", help="folder holding the built _korvane module")
    parser.add_argument("--child", nargs=3, metavar=("CASE", "NODES", "EDGES"), help=argparse.SUPPRESS)
    args = parser.parse_args()
    if args.child:
        child(args.child[0], args.child[1], args.child[2], args.variant)
        return

    paths = write_files(args.nodes, args.edges, args.variant, args.dir)
    sizes = "; ".join(f"{os.path.basename(p)} {os.path.getsize(p) / 2**20:.0f} MB" for p in paths)
    print(f"\n== Parquet loading: {args.variant} graph, {args.nodes} nodes, {args.edges} edges, "
          f"row groups of {ROW_GROUP_ROWS} rows ({sizes}) ==")
    results = {}
    for group in CASES.values():
        for case in group:
            results[case] = run_case(case, paths, args.variant, args.repeat, args.module_path)
    print(f"{'load':<32}{'ms':>10}{'peak MB':>10}")
    for case, result in results.items():
        if "error" in result:
            print(f"{case:<32}  failed: {result['error']}")
        else:
            print(f"{case:<32}{result['ms']:>10.1f}{result['peak_mb']:>10.1f}")

    def ratio(ours: str, other: str, key: str = "ms") -> str:
        a, b = results[ours].get(key), results[other].get(key)
        return f"{a / b:.2f}" if a is not None and b else "-"

    eager, lazy = CASES["eager"][0], CASES["topology"][0]
    print("\nratios (time, then peak memory):")
    for ours, others in ((eager, CASES["eager"][1:]), (lazy, CASES["topology"][1:]), (lazy, [eager])):
        for other in others:
            print(f"  {ours} / {other}: {ratio(ours, other)}  memory {ratio(ours, other, 'peak_mb')}")
    print(f"ID columns + CSR estimate: {estimate_mb(paths, args.nodes, args.edges):.1f} MB")


if __name__ == "__main__":
    main()
