"""A child interpreter for the Ctrl-C tests (test_interrupt.py) and the latency
measurement (bench/interrupt_latency.py).

    python interrupt_child.py FORM          one search that never ends by itself
    python interrupt_child.py count FORM    a finite search under counted signals
    python interrupt_child.py slow FORM...  searches whose every edge is slow

The graph: a ring of N nodes where every node has an edge to every ring node
(N * N edges), of which only the two to the next node and the one after are
kept (`keep`, and weight 0 in `w0`, 1 in `w1`; the others weigh far beyond any
budget); besides, a spur node N with its one edge to node N + 1, which is
nothing's start. Simple paths that follow kept edges around the ring are
astronomically many, so a search that never stops a path does not end, while
it holds little memory: each entry costs N evaluated edges.

FORM runs, after printing "ready", a search of the given form that never ends
by itself; SIGINT (the default handler, restored here: a child of a
background job inherits SIGINT as ignored) should end it with
KeyboardInterrupt. The child then prints one JSON line: "interrupted" (the
call raised KeyboardInterrupt), "caught_at" (the monotonic clock then),
"same_after" (a small search of the same form gives what it gave before) and,
for the stream, "stats_kept" (its statistics are those of the batch it
delivered) and "closed" (it ends its iteration).

count FORM runs a finite search of that form twice, first while the parent
sends SIGINT now and then to a handler that only counts (from the first
signal on: the child prints "ready", waits for it, runs, prints "done"), then
with SIGINT ignored, and prints one JSON line: "same" (both runs gave the same
result) and "handled" (calls of the handler).

slow FORM... runs, for each expression-search FORM in turn, a search whose
every edge takes milliseconds (its kernel sorts a list of SLOW_ITEMS numbers
to decide each edge) and that would run for minutes: from a hub with
SLOW_FAN edges to the nodes of a ring, depth-first down the ring (a
worker's slice of 8192 edges), breadth-first through the hub's edges (a
step of 8192 edges). Before each search it prints "ready FORM SECONDS", the
time one edge takes; after SIGINT, one JSON line as FORM does
("interrupted", "caught_at").
"""

import json
import signal
import sys
import time

import numpy as np
import polars as pl
import pyarrow as pa

import _korvane

N = 1000
SPUR = N
SPUR_END = N + 1
HEAVY = 1 << 40
STARTS = max(16, 2 * _korvane.worker_thread_count())
COUNT_DEPTH = 11


def ring_graph():
    src = np.repeat(np.arange(N, dtype=np.uint64), N)
    dest = np.tile(np.arange(N, dtype=np.uint64), N)
    keep = (dest == (src + 1) % N) | (dest == (src + 2) % N)
    src = np.append(src, np.uint64(SPUR))
    dest = np.append(dest, np.uint64(SPUR_END))
    keep = np.append(keep, True)
    nodes = pa.table({"id": pa.array(np.arange(N + 2, dtype=np.uint64))})
    edges = pa.table(
        {
            "id": pa.array(np.arange(len(src), dtype=np.uint64)),
            "src": pa.array(src),
            "dest": pa.array(dest),
            "keep": pa.array(keep),
            "w0": pa.array(np.where(keep, 0, HEAVY).astype(np.uint64)),
            "w1": pa.array(np.where(keep, 1, HEAVY).astype(np.uint64)),
        }
    )
    return _korvane.Graph(nodes, edges)


def steps(depth):
    """Kept edges only; a path stops after `depth` steps (never, for None)."""
    stop = pl.lit(False) if depth is None else pl.col("state.n") >= depth
    return _korvane.Kernel(pl.col("edge.keep"), {"n": pl.col("state.n") + 1}, stop, {"n": 0})


def expression_search(strategy, parallel):
    def run(graph, depth=None):
        starts = list(range(STARTS)) if parallel else [0]
        traversal = _korvane.Traversal(steps(depth), starts, strategy=strategy, parallel=parallel)
        return [(p.nodes, p.edges, p.state) for p in graph.search(traversal).paths]

    return run


def kernel_search(graph, depth=None):
    if depth is None:
        params = {"weight_col": "w0", "budget": 10, "target": SPUR_END}
    else:
        params = {"weight_col": "w1", "budget": depth, "target": depth}
    return [(p.nodes, p.edges, p.state) for p in graph.search_kernel("weighted_budget", params, [0]).paths]


def stream_search(graph, depth=None):
    """The spur's one path, then (batch size 1) the ring's never-ending search."""
    target = SPUR_END if depth is None else depth
    weights = "w0" if depth is None else "w1"
    params = {"weight_col": weights, "budget": 10 if depth is None else depth, "target": target}
    return graph.search_kernel_batches("weighted_budget", params, [SPUR, 0], batch_size=1)


FORMS = {
    "dfs": expression_search("dfs", False),
    "dfs-parallel": expression_search("dfs", True),
    "bfs": expression_search("bfs", False),
    "bfs-parallel": expression_search("bfs", True),
    "search_kernel": kernel_search,
}


SLOW_FAN = 9000
SLOW_ITEMS = 50_000


def slow_graph():
    """The hub SLOW_FAN with an edge to every node of the ring 0 .. SLOW_FAN - 1."""
    ring = np.arange(SLOW_FAN, dtype=np.uint64)
    src = np.concatenate([np.full(SLOW_FAN, SLOW_FAN, dtype=np.uint64), ring])
    dest = np.concatenate([ring, (ring + 1) % SLOW_FAN])
    nodes = pa.table({"id": pa.array(np.arange(SLOW_FAN + 1, dtype=np.uint64))})
    edges = pa.table({"id": pa.array(np.arange(len(src), dtype=np.uint64)), "src": src, "dest": dest})
    return _korvane.Graph(nodes, edges)


def slow_kernel():
    visit = pl.col("state.b").list.sort(descending=True).list.len() > 0
    return _korvane.Kernel(visit, {}, pl.lit(False), {"b": list(range(SLOW_ITEMS))})


def slow(forms):
    graph = slow_graph()
    kernel = slow_kernel()
    parallel_starts = [SLOW_FAN] * max(16, 2 * _korvane.worker_thread_count())
    one_edge = _korvane.Traversal(kernel, [0], max_depth=1)
    signal.signal(signal.SIGINT, signal.default_int_handler)
    for form in forms:
        strategy, _, parallel = form.partition("-")
        edge_seconds = min(timed(lambda: graph.search(one_edge)) for _ in range(3))
        traversal = _korvane.Traversal(
            kernel, parallel_starts if parallel else [SLOW_FAN], strategy=strategy, parallel=bool(parallel)
        )
        print("ready", form, edge_seconds, flush=True)
        try:
            graph.search(traversal)
            interrupted = False
        except KeyboardInterrupt:
            interrupted = True
        report(interrupted=interrupted, caught_at=time.monotonic())


def timed(call):
    began = time.monotonic()
    call()
    return time.monotonic() - began


def report(**fields):
    print(json.dumps(fields), flush=True)


def interrupt(form):
    graph = ring_graph()
    signal.signal(signal.SIGINT, signal.default_int_handler)
    if form == "stream":
        before = list(stream_search(graph, 4))
        stream = stream_search(graph)
        first = next(stream)
        delivered = stream.stats
        print("ready", flush=True)
        try:
            next(stream)
            interrupted = False
        except KeyboardInterrupt:
            interrupted = True
        caught_at = time.monotonic()
        names = [name for name in dir(delivered) if not name.startswith("_")]
        stats_kept = first == [([SPUR, SPUR_END], [N * N], {"spent": 0}, None)] and all(
            getattr(stream.stats, name) == getattr(delivered, name) for name in names
        )
        closed = next(stream, None) is None
        report(
            interrupted=interrupted,
            caught_at=caught_at,
            same_after=list(stream_search(graph, 4)) == before,
            stats_kept=stats_kept,
            closed=closed,
        )
        return
    run = FORMS[form]
    before = run(graph, 4)
    print("ready", flush=True)
    try:
        run(graph)
        interrupted = False
    except KeyboardInterrupt:
        interrupted = True
    caught_at = time.monotonic()
    report(interrupted=interrupted, caught_at=caught_at, same_after=run(graph, 4) == before)


def count(form):
    graph = ring_graph()
    handled = 0

    def handler(signum, frame):
        nonlocal handled
        handled += 1

    run = FORMS[form]
    signal.signal(signal.SIGINT, handler)
    print("ready", flush=True)
    while handled == 0:
        time.sleep(0.001)
    under_signals = run(graph, COUNT_DEPTH)
    print("done", flush=True)
    signal.signal(signal.SIGINT, signal.SIG_IGN)
    report(same=run(graph, COUNT_DEPTH) == under_signals, handled=handled)


if __name__ == "__main__":
    if sys.argv[1] == "count":
        count(sys.argv[2])
    elif sys.argv[1] == "slow":
        slow(sys.argv[2:])
    else:
        interrupt(sys.argv[1])
