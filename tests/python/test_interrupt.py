"""Ctrl-C during a search: every search form raises KeyboardInterrupt instead
of running on, and the graph answers the next search as before; a handler
that does not raise lets the search finish with its normal result.

Each case runs in its own child interpreter (interrupt_child.py), whose
searches would not end by themselves; the deadlines are generous, not speed
claims (bench/interrupt_latency.py measures the latency)."""

import json
import os
import pathlib
import signal
import subprocess
import sys
import threading
import time

import pytest
from child_env import child_env

CHILD = pathlib.Path(__file__).resolve().parent / "interrupt_child.py"
DEADLINE = 120


def start_child(*args):
    command = [sys.executable, str(CHILD), *args]
    child = subprocess.Popen(command, stdout=subprocess.PIPE, text=True, env=child_env())
    assert child.stdout.readline().strip() == "ready"
    return child


def finish_child(child):
    try:
        out, _ = child.communicate(timeout=DEADLINE)
    except subprocess.TimeoutExpired:
        child.kill()
        child.communicate()
        pytest.fail(f"the child did not end within {DEADLINE} s")
    assert child.returncode == 0
    return json.loads(out.strip().splitlines()[-1])


@pytest.mark.parametrize("form", ["dfs", "dfs-parallel", "bfs", "bfs-parallel", "search_kernel", "stream"])
def test_sigint_stops_the_search_and_the_graph_stays_usable(form):
    child = start_child(form)
    time.sleep(0.3)
    child.send_signal(signal.SIGINT)
    report = finish_child(child)
    assert report["interrupted"]
    assert report["same_after"]
    if form == "stream":
        # Closed, with the statistics of the one batch it delivered.
        assert report["stats_kept"]
        assert report["closed"]


def test_sigint_stops_a_search_of_slow_edges_within_a_few_edges():
    # Each form would run a slice or step of 8192 slow edges before its end;
    # it must stop within a few edges' time of the signal (the bound is
    # generous: a second beside ten edges, where it takes milliseconds).
    forms = ["dfs", "dfs-parallel", "bfs", "bfs-parallel"]
    child = subprocess.Popen(
        [sys.executable, str(CHILD), "slow", *forms], stdout=subprocess.PIPE, text=True, env=child_env()
    )
    try:
        for form in forms:
            ready, named, edge_seconds = child.stdout.readline().split()
            assert (ready, named) == ("ready", form)
            time.sleep(0.3)
            sent_at = time.monotonic()
            child.send_signal(signal.SIGINT)
            report = json.loads(child.stdout.readline())
            assert report["interrupted"], form
            assert report["caught_at"] - sent_at < 1 + 10 * float(edge_seconds), form
    finally:
        child.kill()
        child.communicate()


@pytest.mark.parametrize("form", ["dfs", "dfs-parallel"])
def test_a_handler_that_does_not_raise_lets_the_search_finish(form):
    child = start_child("count", form)
    done = threading.Event()

    def send_signals():
        while not done.is_set():
            os.kill(child.pid, signal.SIGINT)
            time.sleep(0.01)

    sender = threading.Thread(target=send_signals)
    sender.start()
    try:
        assert child.stdout.readline().strip() == "done"
    finally:
        done.set()
        sender.join()
    report = finish_child(child)
    assert report["same"]
    assert report["handled"] > 0
