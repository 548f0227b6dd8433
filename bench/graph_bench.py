"""Graph storage benchmark: korvane against python-igraph, rustworkx and networkx.

Builds one generated graph with power-law degrees (bench/graph_gen.py; default
1M nodes and 10M edges) per ID variant and times, on each library, from the
same pyarrow tables:

- construction (korvane: `Graph(nodes, edges)`; the others: mapping the
  external IDs to row indices with pyarrow.compute.index_in when the IDs are
  not already row indices, then building the graph from the index pairs);
- breadth-first walk from the hub (the node with the most out-edges);
- shortest path from the hub to the last node of that walk;
- weakly connected components as lists of nodes;
- total degrees (korvane: first call, which builds the reverse index, and a
  warm call).

Ratios are korvane time / other time (below 1: korvane is faster). networkx
is far slower and needs much memory, so it runs on a smaller graph
(--nx-nodes / --nx-edges), with korvane timed again on that graph.

Run by hand once the module is built, e.g.
    .venv/bin/python bench/graph_bench.py
    .venv/bin/python bench/graph_bench.py --module-path build/h1 --variants dense --repeat 5
    .venv/bin/python bench/graph_bench.py --dump-ipc /tmp/g   # then: build/h1/graph_bench --ipc /tmp/g
"""

from __future__ import annotations

import argparse
import gc
import os
import sys
import time
from typing import Callable

import numpy as np
import pyarrow as pa
import pyarrow.compute as pc
import pyarrow.ipc

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from graph_gen import GeneratedGraph, generate  # noqa: E402


def best_ms(body: Callable[[], object], repeat: int) -> tuple[float, object]:
    """The best wall time of `repeat` runs in milliseconds, and the last result
    (each run's result is dropped before the next run's clock starts)."""
    best = float("inf")
    result = None
    for _ in range(repeat):
        result = None
        gc.collect()
        start = time.perf_counter()
        result = body()
        best = min(best, (time.perf_counter() - start) * 1000.0)
    return best, result


def index_pairs(g: GeneratedGraph) -> np.ndarray:
    """The edges as (src row, dest row) pairs, mapped from the external IDs of the tables."""
    if g.variant == "dense":
        src = g.edges.column("src").to_numpy()
        dest = g.edges.column("dest").to_numpy()
    else:
        node_ids = g.nodes.column("id")
        src = pc.index_in(g.edges.column("src"), value_set=node_ids).to_numpy()
        dest = pc.index_in(g.edges.column("dest"), value_set=node_ids).to_numpy()
    return np.column_stack([src.astype(np.int64), dest.astype(np.int64)])


class Results:
    def __init__(self) -> None:
        self.rows: list[tuple[str, dict[str, float | None]]] = []

    def add(self, operation: str, **times: float | None) -> None:
        self.rows.append((operation, times))

    def print(self, title: str, libraries: list[str]) -> None:
        print(f"\n== {title} ==")
        header = f"{'operation':<34}{'korvane ms':>12}"
        for lib in libraries:
            header += f"{lib + ' ms':>16}{'ratio':>8}"
        print(header)
        for operation, times in self.rows:
            ours = times.get("korvane")
            line = f"{operation:<34}{_fmt(ours):>12}"
            for lib in libraries:
                other = times.get(lib)
                ratio = f"{ours / other:.2f}" if ours is not None and other else "-"
                line += f"{_fmt(other):>16}{ratio:>8}"
            print(line)


def _fmt(value: float | None) -> str:
    return "-" if value is None else f"{value:.1f}"


def bench_korvane(kv, g: GeneratedGraph, repeat: int, results: dict[str, float], info: dict) -> None:
    build_ms, graph = best_ms(lambda: kv.Graph(g.nodes, g.edges), repeat)
    results["construction"] = build_ms
    hub = g.external(g.hub_row)
    results["bfs from hub"], walk = best_ms(lambda: graph.bfs(hub), repeat)
    far = walk[-1]
    info.update(hub=hub, far=far, reached=len(walk))
    results["shortest path hub -> far"], path = best_ms(lambda: graph.shortest_path(hub, far), repeat)
    info["path"] = len(path)
    fresh = kv.Graph(g.nodes, g.edges)
    results["wcc (first call)"], components = best_ms(fresh.weakly_connected_components, 1)
    info["components"] = len(components)
    results["wcc (warm)"], _ = best_ms(graph.weakly_connected_components, repeat)
    fresh = kv.Graph(g.nodes, g.edges)
    results["degrees (first call)"], _ = best_ms(fresh.degrees, 1)
    results["degrees (warm)"], _ = best_ms(graph.degrees, repeat)


def bench_igraph(g: GeneratedGraph, repeat: int, results: dict[str, float], info: dict) -> None:
    import igraph as ig

    def build():
        return ig.Graph(n=g.node_count, edges=index_pairs(g), directed=True)

    results["construction"], graph = best_ms(build, max(1, repeat // 2))
    hub, far = g.hub_row, _row_of(g, info["far"])
    results["bfs from hub"], walk = best_ms(lambda: graph.bfs(hub, mode="out")[0], repeat)
    assert len(walk) == info["reached"], (len(walk), info["reached"])
    results["shortest path hub -> far"], path = best_ms(lambda: graph.get_shortest_path(hub, far, mode="out"), repeat)
    assert len(path) == info["path"]
    results["wcc (first call)"], components = best_ms(lambda: list(graph.connected_components(mode="weak")), 1)
    assert len(components) == info["components"]
    results["wcc (warm)"], _ = best_ms(lambda: list(graph.connected_components(mode="weak")), repeat)
    results["degrees (first call)"], _ = best_ms(graph.degree, 1)
    results["degrees (warm)"], _ = best_ms(graph.degree, repeat)


def bench_rustworkx(g: GeneratedGraph, repeat: int, results: dict[str, float], info: dict) -> None:
    import rustworkx as rx

    def build():
        pairs = index_pairs(g)
        graph = rx.PyDiGraph(multigraph=True)
        graph.add_nodes_from(range(g.node_count))
        graph.add_edges_from_no_data(list(map(tuple, pairs.tolist())))
        return graph

    results["construction"], graph = best_ms(build, 1)
    hub, far = g.hub_row, _row_of(g, info["far"])

    def bfs():
        return [node for layer in rx.bfs_layers(graph, [hub]) for node in layer]

    results["bfs from hub"], walk = best_ms(bfs, repeat)
    assert len(walk) == info["reached"]
    results["shortest path hub -> far"], paths = best_ms(
        lambda: rx.digraph_dijkstra_shortest_paths(graph, hub, target=far), repeat
    )
    assert len(paths[far]) == info["path"]
    results["wcc (first call)"], components = best_ms(lambda: [list(c) for c in rx.weakly_connected_components(graph)], 1)
    assert len(components) == info["components"]
    results["wcc (warm)"], _ = best_ms(lambda: [list(c) for c in rx.weakly_connected_components(graph)], repeat)

    def degrees():  # rustworkx has no vectorised degree query
        return [graph.in_degree(node) + graph.out_degree(node) for node in range(g.node_count)]

    results["degrees (first call)"], _ = best_ms(degrees, 1)
    results["degrees (warm)"], _ = best_ms(degrees, 1)


def bench_networkx(g: GeneratedGraph, repeat: int, results: dict[str, float], info: dict) -> None:
    import networkx as nx

    def build():
        graph = nx.MultiDiGraph()
        graph.add_nodes_from(range(g.node_count))
        graph.add_edges_from(index_pairs(g).tolist())
        return graph

    results["construction"], graph = best_ms(build, 1)
    hub, far = g.hub_row, _row_of(g, info["far"])
    results["bfs from hub"], walk = best_ms(lambda: [hub] + [v for _, v in nx.bfs_edges(graph, hub)], repeat)
    assert len(walk) == info["reached"]
    results["shortest path hub -> far"], path = best_ms(lambda: nx.shortest_path(graph, hub, far), repeat)
    assert len(path) == info["path"]
    results["wcc (first call)"], _ = best_ms(lambda: [list(c) for c in nx.weakly_connected_components(graph)], 1)
    results["wcc (warm)"], _ = best_ms(lambda: [list(c) for c in nx.weakly_connected_components(graph)], repeat)
    results["degrees (first call)"], _ = best_ms(lambda: [d for _, d in graph.degree()], 1)
    results["degrees (warm)"], _ = best_ms(lambda: [d for _, d in graph.degree()], repeat)


def _row_of(g: GeneratedGraph, external) -> int:
    if g.variant == "dense":
        return int(external)
    column = g.nodes.column("id")
    value = pa.scalar(external, type=column.type)
    return int(pc.index(column, value).as_py())


def run(kv, g: GeneratedGraph, libraries: list[str], repeat: int, title: str) -> None:
    per_library: dict[str, dict[str, float]] = {}
    info: dict = {}
    per_library["korvane"] = {}
    bench_korvane(kv, g, repeat, per_library["korvane"], info)
    runners = {"igraph": bench_igraph, "rustworkx": bench_rustworkx, "networkx": bench_networkx}
    for lib in libraries:
        per_library[lib] = {}
        try:
            runners[lib](g, repeat, per_library[lib], info)
        except ImportError as error:
            print(f"({lib} skipped: {error})")
    results = Results()
    for operation in per_library["korvane"]:
        results.add(operation, **{lib: times.get(operation) for lib, times in per_library.items()})
    results.print(
        f"{title}: {g.node_count} nodes, {g.edges.num_rows} edges; hub {info['hub']!r} reaches "
        f"{info['reached']} nodes, path to the last one has {info['path']} nodes, {info['components']} components",
        libraries,
    )


def import_korvane(module_path: str | None):
    if module_path:
        sys.path.insert(0, os.path.abspath(module_path))
    try:
        import _korvane
    except ImportError as error:
        sys.exit(f"cannot import _korvane ({error}); build it (make build) or pass --module-path BUILD_DIR")
    print(f"_korvane from {_korvane.__file__}, {_korvane.worker_thread_count()} worker threads")
    return _korvane


def dump_ipc(g: GeneratedGraph, directory: str) -> None:
    os.makedirs(directory, exist_ok=True)
    for name, table in (("nodes", g.nodes), ("edges", g.edges)):
        with pa.OSFile(os.path.join(directory, f"{name}.arrow"), "wb") as sink:
            with pa.ipc.new_file(sink, table.schema) as writer:
                writer.write_table(table)
    print(f"wrote {directory}/nodes.arrow and {directory}/edges.arrow ({g.variant})")


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--nodes", type=int, default=1_000_000)
    parser.add_argument("--edges", type=int, default=10_000_000)
    parser.add_argument("--variants", default="dense,u64,str")
    parser.add_argument("--repeat", type=int, default=3)
    parser.add_argument("--libraries", default="igraph,rustworkx", help="compared on the full graph")
    parser.add_argument("--nx-nodes", type=int, default=100_000, help="networkx graph size (0 skips networkx)")
    parser.add_argument("--nx-edges", type=int, default=1_000_000)
    parser.add_argument("--module-path", help="folder holding the built _korvane module")
    parser.add_argument("--dump-ipc", metavar="DIR", help="only write the first variant's tables as Arrow IPC files")
    args = parser.parse_args()

    variants = [v for v in args.variants.split(",") if v]
    if args.dump_ipc:
        dump_ipc(generate(args.nodes, args.edges, variants[0]), args.dump_ipc)
        return
    kv = import_korvane(args.module_path)
    libraries = [lib for lib in args.libraries.split(",") if lib]
    for variant in variants:
        start = time.perf_counter()
        g = generate(args.nodes, args.edges, variant)
        print(f"\n(generated the {variant} graph in {time.perf_counter() - start:.1f} s)")
        run(kv, g, libraries, args.repeat, variant)
        del g
        gc.collect()
    if args.nx_nodes > 0:
        g = generate(args.nx_nodes, args.nx_edges, "dense")
        run(kv, g, ["networkx"], args.repeat, "networkx comparison (dense)")


if __name__ == "__main__":
    main()
