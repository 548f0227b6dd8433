"""Memory per emitted path of a search from Python (run by hand; prints, asserts nothing).

The same layered graph and expression kernel as bench/path_memory_bench.cpp:
one start node, 7 layers of W nodes, every node of a layer linked to every
node of the next, edge column `w` (UInt64, 1..5), node column `is_target`
true on the last layer; visit `state.cost + edge.w <= 1000`, next_state
`cost = state.cost + edge.w`, stop `dest.is_target`. The depth-first search
emits all W^7 paths of 8 nodes. Reported: the growth of the process's peak
resident memory over `Graph.search` (the result held in C++, before any
conversion to Python objects), per path, beside the bytes of its IDs and
state (8 + 7 u64 IDs and one u64 state: 128 bytes).

Usage: .venv/bin/python bench/path_memory_bench.py [--width 7]
       (W = 10 gives 10 million paths and needs several GiB)
Needs the built _korvane module on the path (`make build`).
"""

from __future__ import annotations

import argparse
import resource

import numpy as np
import polars as pl
import pyarrow as pa

import _korvane

LAYERS = 7
IDEAL_BYTES = (8 + 7 + 1) * 8


def layered_graph(width: int) -> _korvane.Graph:
    node_count = 1 + LAYERS * width
    src = [0] * width
    dest = list(range(1, 1 + width))
    for layer in range(1, LAYERS):
        for a in range(width):
            for b in range(width):
                src.append(1 + (layer - 1) * width + a)
                dest.append(1 + layer * width + b)
    src_array = np.array(src, dtype=np.uint64)
    dest_array = np.array(dest, dtype=np.uint64)
    nodes = pa.table(
        {
            "id": pa.array(np.arange(node_count, dtype=np.uint64)),
            "is_target": pa.array(np.arange(node_count) > (LAYERS - 1) * width),
        }
    )
    edges = pa.table(
        {
            "id": pa.array(np.arange(len(src), dtype=np.uint64)),
            "src": pa.array(src_array),
            "dest": pa.array(dest_array),
            "w": pa.array(1 + (src_array + dest_array) % 5),
        }
    )
    return _korvane.Graph(nodes, edges)


def peak_bytes() -> int:
    return resource.getrusage(resource.RUSAGE_SELF).ru_maxrss * 1024


def main() -> None:
    parser = argparse.ArgumentParser()
    parser.add_argument("--width", type=int, default=7)
    args = parser.parse_args()

    graph = layered_graph(args.width)
    cost = pl.col("state.cost") + pl.col("edge.w")
    kernel = _korvane.Kernel(
        visit=cost <= 1000, next_state={"cost": cost}, stop=pl.col("dest.is_target"), initial_state={"cost": 0}
    )
    before = peak_bytes()
    result = graph.search(_korvane.Traversal(kernel, [0], max_depth=LAYERS))
    per_path = (peak_bytes() - before) / result.stats.stopped_paths
    print(
        f"python {result.stats.stopped_paths:10d} paths  {per_path:8.1f} bytes/path at peak"
        f"  (IDs + state: {IDEAL_BYTES} bytes; ratio {per_path / IDEAL_BYTES:.2f})"
    )


if __name__ == "__main__":
    main()
