"""A child interpreter for the nesting tests (test_kernel_language.py): one
search whose kernel nests its state one level deeper on every edge, run in a
process of its own so that a crash shows as a signal, not as a lost test run.

    python nesting_child.py CASE

The graph is a chain of u64 nodes 0 -> 1 -> ... -> N-1; the kernel's state x
starts as {"n": None} (one level) and becomes {"n": x} on every edge, so after
j edges it is j + 1 levels deep. CASE (see CASES) picks the chain, the walks
over the state that visit makes on every edge, and the run options. The
child prints one JSON line: the error's type and text when the search
raised, else the number of paths and the depth of the first path's state as
Python sees it.
"""

import json
import sys

import polars as pl
import pyarrow as pa

import _korvane

X = pl.col("state.x")
WALKS = {
    "none": pl.lit(True),
    "eq": X == X,
    "json": X.struct.json_encode() != "",
    "cast": X.cast(pl.String) != "",
    "all": (X == X) & (X.struct.json_encode() != "") & (X.cast(pl.String) != ""),
}

# CASE: (chain length, the edge count after which a path stops, walks, parallel)
CASES = {
    "eq": (3000, 2999, "eq", False),
    "json": (3000, 2999, "json", False),
    "cast": (3000, 2999, "cast", False),
    "long-chain": (300_000, 299_999, "none", False),
    "parallel": (3000, 2999, "all", True),
    "at-limit": (1000, 999, "all", False),
    "at-limit-parallel": (1000, 999, "all", True),
}


def chain(n):
    ids = pa.array(range(n), pa.uint64())
    nodes = pa.table({"id": ids})
    edges = pa.table({"id": ids[:-1], "src": ids[:-1], "dest": ids[1:]})
    return _korvane.Graph(nodes, edges)


def depth(value):
    levels = 0
    while isinstance(value, dict):
        value, levels = value["n"], levels + 1
    return levels


def main(case):
    length, stop_after, walks, parallel = CASES[case]
    kernel = _korvane.Kernel(
        visit=WALKS[walks],
        next_state={"x": X.struct.with_fields(X.alias("n"))},
        stop=pl.col("dest.id") == stop_after,
        initial_state={"x": {"n": None}},
    )
    starts = [0] * (max(16, _korvane.worker_thread_count()) if parallel else 1)
    try:
        result = chain(length).search(_korvane.Traversal(kernel, starts, parallel=parallel))
    except Exception as error:  # noqa: BLE001 - the outcome is what the test reads
        return {"error": [type(error).__name__, str(error)]}
    outcome = {"paths": len(result.paths), "depth": depth(result.paths[0].state["x"])}
    del result
    return outcome


if __name__ == "__main__":
    print(json.dumps(main(sys.argv[1])), flush=True)
