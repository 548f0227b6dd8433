"""Graph construction with edge IDs crafted to collide against random edge IDs.

The crafted IDs are the keys that MurmurHash3's 64-bit finaliser maps to
(row + 1) << 32: under that finaliser alone they differ only above the index
bits of any hash table, so a table that hashed them without a per-process
seed would put every one on the same probe chain. All edges run 0 -> 0 on a
one-node graph, so the duplicate-ID check is nearly all the work. Random IDs
are distinct random u64 values (the same count). The two forms are timed in
turn, round after round; the ratio is crafted time / random time (about 1
when crafted IDs are no worse than any others).

Run by hand once the module is built, e.g.
    .venv/bin/python bench/crafted_ids_bench.py
    .venv/bin/python bench/crafted_ids_bench.py --module-path /tmp/before/build --edges 160000 --repeat 3
"""

from __future__ import annotations

import argparse
import os
import sys
import time

import numpy as np
import pyarrow as pa

LOW64 = (1 << 64) - 1


def unmix64(value: int) -> int:
    """The u64 key that MurmurHash3's 64-bit finaliser maps to `value`."""
    value ^= value >> 33
    value = value * pow(0xC4CEB9FE1A85EC53, -1, 1 << 64) & LOW64
    value ^= value >> 33
    value = value * pow(0xFF51AFD7ED558CCD, -1, 1 << 64) & LOW64
    return value ^ (value >> 33)


def tables(ids: np.ndarray) -> tuple[pa.Table, pa.Table]:
    zeros = np.zeros(len(ids), dtype=np.uint64)
    nodes = pa.table({"id": pa.array(np.zeros(1, dtype=np.uint64))})
    edges = pa.table({"id": pa.array(ids), "src": pa.array(zeros), "dest": pa.array(zeros)})
    return nodes, edges


def interleaved_best(forms, repeat: int) -> dict[str, float]:
    """{name: shortest time} of `repeat` rounds that each run every form once, in turn."""
    fastest = dict.fromkeys(forms, float("inf"))
    for _ in range(repeat):
        for name, function in forms.items():
            began = time.perf_counter()
            function()
            fastest[name] = min(fastest[name], time.perf_counter() - began)
    return fastest


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--edges", type=int, default=320_000)
    parser.add_argument("--repeat", type=int, default=5)
    parser.add_argument("--module-path", help="folder holding the _korvane module to time")
    args = parser.parse_args()
    if args.module_path:
        sys.path.insert(0, os.path.abspath(args.module_path))
    import _korvane

    print(f"_korvane from {_korvane.__file__}, {_korvane.worker_thread_count()} worker threads")
    crafted = np.array([unmix64((row + 1) << 32) for row in range(args.edges)], dtype=np.uint64)
    random = np.unique(np.random.default_rng(7).integers(0, LOW64, size=args.edges + 64, dtype=np.uint64, endpoint=True))
    random = np.random.default_rng(8).permutation(random)[: args.edges]
    assert len(np.unique(crafted)) == len(random) == args.edges
    forms = {
        name: (lambda graph_tables=tables(ids): _korvane.Graph(*graph_tables))
        for name, ids in [("crafted", crafted), ("random", random)]
    }
    times = interleaved_best(forms, args.repeat)
    print(f"{args.edges} edges, best of {args.repeat}:")
    for name, seconds in times.items():
        print(f"  {name:<8} {seconds * 1000.0:10.1f} ms")
    print(f"  crafted / random: {times['crafted'] / times['random']:.2f}")


if __name__ == "__main__":
    main()
