"""A parallel search in a process whose address space is nearly full: the
search gives its result or a clean MemoryError / RuntimeError, never the
binding's InternalError or the end of the process, and once memory is
available again the next parallel search gives its result.

Each case runs in a child interpreter, since the limit (RLIMIT_AS) holds for
the whole process. The child first runs a serial search that ends in
MemoryError, as a program that ran out of memory would have, and no parallel
search before the limit is set, so that the parallel search finds no thread
of an earlier one to reuse."""

import json
import os
import subprocess
import sys

import pytest
from child_env import child_env

CHILD = r"""
import json, resource, sys
import polars as pl, pyarrow as pa
import _korvane

strategy = sys.argv[1]
n = 3000
src = [i for i in range(n) for step in (1, 2, 3)]
dest = [(i + step) % n for i in range(n) for step in (1, 2, 3)]
graph = _korvane.Graph(
    pa.table({"id": pa.array(range(n), pa.uint64())}),
    pa.table({"id": pa.array(range(len(src)), pa.uint64()), "src": pa.array(src, pa.uint64()),
              "dest": pa.array(dest, pa.uint64())}),
)
kernel = _korvane.Kernel(pl.lit(True), {"n": pl.col("state.n") + 1, "trail": pl.col("state.trail")},
                         pl.col("state.n") >= 4, {"n": 0, "trail": list(range(50))})

def run(parallel, starts=64):
    traversal = _korvane.Traversal(kernel, list(range(starts)), parallel=parallel, max_depth=5, strategy=strategy)
    return sorted((tuple(p.nodes), tuple(p.edges), p.state["n"]) for p in graph.search(traversal).paths)

def outcome(call):
    try:
        call()
        return "done"
    except BaseException as error:
        return type(error).__name__

expected = run(False)
used = int(next(line for line in open("/proc/self/status") if line.startswith("VmSize")).split()[1]) * 1024
soft, hard = resource.getrlimit(resource.RLIMIT_AS)
resource.setrlimit(resource.RLIMIT_AS, (used + (1 << 20), hard))
report = {"serial": outcome(lambda: run(False, starts=n))}
try:
    report["limited"] = "same" if run(True) == expected else "different"
except BaseException as error:
    report["limited"] = type(error).__name__
resource.setrlimit(resource.RLIMIT_AS, (soft, hard))
report["after"] = "same" if run(True) == expected else "different"
print(json.dumps(report))
"""


@pytest.mark.skipif(
    "libasan" in os.environ.get("LD_PRELOAD", ""),
    reason="AddressSanitizer reserves more address space than the limit leaves",
)
@pytest.mark.parametrize("strategy", ["dfs", "bfs"])
def test_parallel_search_with_the_address_space_full_then_freed(strategy):
    child = subprocess.run(
        [sys.executable, "-c", CHILD, strategy], capture_output=True, text=True, env=child_env(), timeout=300
    )
    assert child.returncode == 0, child.stderr
    report = json.loads(child.stdout.strip().splitlines()[-1])
    assert report["serial"] == "MemoryError"
    assert report["limited"] in ("same", "MemoryError", "RuntimeError")
    assert report["after"] == "same"
