"""How fast Ctrl-C stops a search (run by hand, not part of the tests).

For each search form (expression search depth-first and breadth-first,
serial and parallel; `search_kernel`; a stream whose batch never fills) a
child interpreter (tests/python/interrupt_child.py) starts a search that never
ends by itself; SIGINT is sent after --delay seconds, and the time from the
signal to the KeyboardInterrupt caught in the child is reported (monotonic
clock, shared by both processes), with whether the graph then answered a
small search as before.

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


def one_run(form, delay, timeout):
    child = subprocess.Popen(
        [sys.executable, str(CHILD), form], stdout=subprocess.PIPE, text=True, start_new_session=True
    )
    try:
        assert child.stdout.readline().strip() == "ready"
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
    return report


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--repeat", type=int, default=5)
    parser.add_argument("--delay", type=float, default=1.5)
    parser.add_argument("--timeout", type=float, default=120.0)
    parser.add_argument("--forms", nargs="*", default=FORMS)
    args = parser.parse_args()
    print(f"{'form':<14} {'median ms':>10} {'max ms':>8}  graph usable after")
    for form in args.forms:
        runs = [one_run(form, args.delay, args.timeout) for _ in range(args.repeat)]
        if any(run is None for run in runs):
            print(f"{form:<14} {'no answer within ' + str(args.timeout) + ' s':>20}")
            continue
        latencies = [run["latency"] * 1000 for run in runs]
        usable = all(run["interrupted"] and run["same_after"] for run in runs)
        print(f"{form:<14} {statistics.median(latencies):>10.1f} {max(latencies):>8.1f}  {usable}")


if __name__ == "__main__":
    main()
