"""Depth-first search along one deep path, serial and parallel (run by hand;
prints times, peak memory and ratios, asserts nothing).

A chain of N nodes 0 -> 1 -> ... -> N-1 (node column `last`, true on the
last node), an expression kernel that follows every edge and stops at the
last node:
  visit       true
  next_state  hops = state.hops + 1      (initial hops 0)
  stop        dest.last
searched depth first without a depth limit from as many copies of node 0 as
the worker pool has threads (`worker_thread_count()`), so that
`parallel=True` runs the parallel depth-first search: every worker walks the
whole chain and emits one path of N nodes. The serial search walks the same
starts one after the other. Either way the memory of the search grows with
the depth of its active paths (one path at a time serially, one per worker
in parallel), and so should its time.

Each run is a fresh process (a process's peak resident memory never falls),
timed around `Graph.search` alone; its peak resident memory is the whole
process's (interpreter, libraries, graph and result included). The forms
take turns, round after round (--repeat rounds), and each keeps its
shortest time and its lowest peak. Reported per size: both forms, then the
ratios parallel / serial and, from the second size on, the growth of each
form over the size before.

Usage: .venv/bin/python bench/deep_chain_bench.py [--sizes 125000,250000,500000,1000000]
       [--repeat 3] [--module-dir DIR]...
`--module-dir` runs the _korvane module built in DIR instead of the installed
one; given several times, every module runs side by side (to compare two
builds). Needs the built _korvane module (`make build`).
"""

from __future__ import annotations

import argparse
import json
import os
import subprocess
import sys


def child(node_count: int, parallel: bool) -> None:
    import resource
    import time

    import numpy as np
    import polars as pl
    import pyarrow as pa

    import _korvane

    ids = np.arange(node_count, dtype=np.uint64)
    nodes = pa.table({"id": pa.array(ids), "last": pa.array(ids == node_count - 1)})
    edges = pa.table({"id": pa.array(ids[:-1]), "src": pa.array(ids[:-1]), "dest": pa.array(ids[1:])})
    graph = _korvane.Graph(nodes, edges)
    kernel = _korvane.Kernel(
        visit=pl.lit(True),
        next_state={"hops": pl.col("state.hops") + 1},
        stop=pl.col("dest.last"),
        initial_state={"hops": 0},
    )
    starts = [0] * _korvane.worker_thread_count()
    traversal = _korvane.Traversal(kernel, starts, parallel=parallel)
    began = time.perf_counter()
    result = graph.search(traversal)
    seconds = time.perf_counter() - began
    peak = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss * 1024
    stats = result.stats
    print(
        json.dumps(
            {
                "seconds": seconds,
                "peak": peak,
                "paths": len(result.paths),
                "stopped": stats.stopped_paths,
                "max_depth": stats.max_depth,
                "parallel_edges": stats.parallel_edges,
                "workers": len(starts),
            }
        )
    )


def run_child(module_dir: str | None, node_count: int, parallel: bool) -> dict:
    env = dict(os.environ)
    if module_dir is not None:
        env["PYTHONPATH"] = os.pathsep.join(filter(None, [module_dir, env.get("PYTHONPATH")]))
    command = [sys.executable, __file__, "--child", str(node_count), "1" if parallel else "0"]
    done = subprocess.run(command, env=env, capture_output=True, text=True, check=False)
    if done.returncode != 0:
        sys.exit(f"run of {node_count} nodes (parallel={parallel}) failed:\n{done.stderr}")
    return json.loads(done.stdout.strip().splitlines()[-1])


def main() -> None:
    if len(sys.argv) == 4 and sys.argv[1] == "--child":
        child(int(sys.argv[2]), sys.argv[3] == "1")
        return
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--sizes", default="125000,250000,500000,1000000")
    parser.add_argument("--repeat", type=int, default=3)
    parser.add_argument("--module-dir", action="append", dest="module_dirs")
    args = parser.parse_args()
    sizes = [int(size) for size in args.sizes.split(",")]
    modules = args.module_dirs or [None]

    print(f"{'module':<28} {'nodes':>9} {'form':<9} {'time':>9} {'peak RSS':>10} {'paths':>6} {'workers':>8}")
    previous: dict[tuple[str | None, bool], dict] = {}
    for size in sizes:
        best: dict[tuple[str | None, bool], dict] = {}
        for _ in range(args.repeat):
            for module in modules:
                for parallel in (False, True):
                    run = run_child(module, size, parallel)
                    kept = best.setdefault((module, parallel), dict(run))
                    kept["seconds"] = min(kept["seconds"], run["seconds"])
                    kept["peak"] = min(kept["peak"], run["peak"])
        for module in modules:
            name = module or "installed"
            serial, parallel = best[(module, False)], best[(module, True)]
            for form, run in (("serial", serial), ("parallel", parallel)):
                print(
                    f"{name[-28:]:<28} {size:>9} {form:<9} {run['seconds']:>7.3f} s {run['peak'] / 2**20:>7.0f} MB"
                    f" {run['paths']:>6} {run['workers']:>8}"
                )
            print(
                f"{'':<28} {'':>9} parallel / serial: time {parallel['seconds'] / serial['seconds']:.2f}x,"
                f" peak RSS {parallel['peak'] / serial['peak']:.2f}x"
            )
            for form, parallel_form in (("serial", False), ("parallel", True)):
                before = previous.get((module, parallel_form))
                if before is not None:
                    now = best[(module, parallel_form)]
                    print(
                        f"{'':<28} {'':>9} {form} over the size before: time {now['seconds'] / before['seconds']:.2f}x,"
                        f" peak RSS {now['peak'] / before['peak']:.2f}x"
                    )
        previous = best
        sys.stdout.flush()


if __name__ == "__main__":
    main()
