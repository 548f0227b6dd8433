"""How fast Ctrl-C stops a search (run by hand, not part of the tests).

For each search form (expression search depth-first and breadth-first,
serial and parallel; `search_kernel`; a stream whose batch never fills) a
child interpreter (tests/python/interrupt_child.py) starts a search that never
ends by itself; SIGINT is sent after --delay seconds, and the time from the
signal to the KeyboardInterrupt caught in the child is reported (monotonic
clock, shared by both processes), with whether the graph then answered a
small search as before. The forms "slow-..." are the expression searches
with an edge that takes milliseconds (the child's "slow" mode); for them the
time one edge takes is reported too.

Run: .venv/bin/python bench/interrupt_latency.py [--repeat R] [--delay S] [--forms F ...]
"""

import argparse
import json
import os
import pathlib
import signal
import statistics
import subprocess
import sys
import time

CHILD = pathlib.Path(__file__).resolve().parents[1] / "tests" / "python" / "interrupt_child.py"
FORMS = ["dfs", "dfs-parallel", "bfs", "bfs-parallel", "search_kernel", "stream"]
SLOW_FORMS = ["slow-dfs", "slow-dfs-parallel", "slow-bfs", "slow-bfs-parallel"]


def one_run(form, delay, timeout):
    slow = form.startswith("slow-")
    args = ["slow", form.removeprefix("slow-")] if slow else [form]
    child = subprocess.Popen(
        [sys.executable, str(CHILD), *args], stdout=subprocess.PIPE, text=True, start_new_session=True
    )
    try:
        ready = child.stdout.readline().split()
        assert ready[:1] == ["ready"]
        time.sleep(delay)
        sent_at = time.monotonic()
        os.kill(child.pid, signal.SIGINT)
        out, _ = child.communicate(timeout=timeout)
    except subprocess.TimeoutExpired:
        child.kill()
        child.communicate()
        return None
    report = json.loads(out.strip().splitlines()[-1])
    report["latency"] = report["caught_at"] - sent_at
    if slow:
        report["edge_seconds"] = float(ready[2])
    return report


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--repeat", type=int, default=5)
    parser.add_argument("--delay", type=float, default=1.5)
    parser.add_argument("--timeout", type=float, default=120.0)
    parser.add_argument("--forms", nargs="*", default=FORMS + SLOW_FORMS)
    args = parser.parse_args()
    print(f"{'form':<18} {'median ms':>10} {'max ms':>8}  graph usable after  one edge ms")
    for form in args.forms:
        runs = [one_run(form, args.delay, args.timeout) for _ in range(args.repeat)]
        if any(run is None for run in runs):
            print(f"{form:<18} {'no answer within ' + str(args.timeout) + ' s':>20}")
            continue
        latencies = [run["latency"] * 1000 for run in runs]
        interrupted = all(run["interrupted"] for run in runs)
        if "same_after" in runs[0]:
            usable = str(interrupted and all(run["same_after"] for run in runs))
        else:  # the slow mode runs no search after the signal
            usable = "interrupted" if interrupted else "NOT interrupted"
        edge = f"{statistics.median(run['edge_seconds'] for run in runs) * 1000:.1f}" if "edge_seconds" in runs[0] else ""
        print(f"{form:<18} {statistics.median(latencies):>10.1f} {max(latencies):>8.1f}  {usable:<19} {edge:>11}")


if __name__ == "__main__":
    main()
