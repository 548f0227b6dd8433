"""Graph.search_kernel and Graph.search_kernel_batches end to end, and the
conversion of their params to JSON."""

import math
import os
import pathlib
import shutil
import threading
import time

import numpy as np
import polars as pl
import pyarrow as pa
import pyarrow.parquet as pq
import pytest

import _korvane
from native_support import KINDS, STR, U64, budget, make_graph, road_tables
from search_support import STAT_NAMES, stats_dict
from test_graph import raises_exactly

WB = "weighted_budget"
LAZY_COUNTERS = STAT_NAMES[9:]

ROUTES = [
    (["a", "b", "d", "e"], ["r0", "r2", "r4"], {"spent": 3}),
    (["a", "b", "e"], ["r0", "r5"], {"spent": 6}),
    (["a", "c", "d", "e"], ["r1", "r3", "r4"], {"spent": 2}),
]


def routes(result):
    return [(path.nodes, path.edges, path.state) for path in result.paths]


def batches_of(stream):
    return [[(nodes, edges, state) for nodes, edges, state, _ in batch] for batch in stream]


@pytest.fixture(params=KINDS)
def graph(request, tmp_path):
    return make_graph(request.param, tmp_path)


class TestSearchKernel:
    def test_every_graph_kind_runs_the_typed_kernel(self, graph):
        result = graph.search_kernel(WB, budget(), ["a"])
        # The route over c exists because the typed kernel counts a null weight as 0.
        assert routes(result) == ROUTES
        stats = stats_dict(result.stats)
        assert (stats["start_nodes"], stats["stopped_paths"], stats["max_depth"]) == (1, 3, 3)

    def test_only_a_lazy_graph_counts_payload_reads(self, tmp_path):
        counters = {}
        for kind in KINDS:
            (tmp_path / kind).mkdir()
            stats = make_graph(kind, tmp_path / kind).search_kernel(WB, budget(), ["a"]).stats
            counters[kind] = [getattr(stats, name) for name in LAZY_COUNTERS]
        assert counters["arrow"] == counters["eager"] == [0] * 6
        # Depth-first, each expanded place reads its roads' rows from the edges
        # file (row groups of 4 and 2 rows): a (r0, r1), b (r2, r5), d (r4),
        # c (r3). The five places of the routes are materialised; the nodes
        # file is never read (the kernel reads no node column).
        assert counters["lazy"] == [5, 6, 4, 6, 16, 5]

    def test_options(self, graph):
        search = lambda **options: routes(graph.search_kernel(WB, budget(), ["a"], **options))  # noqa: E731
        assert search(max_paths=2) == ROUTES[:2]
        assert search(max_depth=2) == [ROUTES[1]]
        assert search(strategy="bfs") == [ROUTES[1], ROUTES[0], ROUTES[2]]
        assert search(parallel=False) == search(parallel=np.True_) == ROUTES
        assert routes(graph.search_kernel(WB, budget(), ["c", "a", "c"])) == (
            [(["c", "d", "e"], ["r3", "r4"], {"spent": 1})] + ROUTES + [(["c", "d", "e"], ["r3", "r4"], {"spent": 1})]
        )
        result = graph.search_kernel(WB, budget(), ["a"], intermediate_states=True, max_paths=1)
        assert [path.intermediate_states for path in result.paths] == [
            [{"spent": 0}, {"spent": 1}, {"spent": 2}, {"spent": 3}]
        ]
        assert routes(graph.search_kernel(WB, budget(limit=2), ["a"])) == [ROUTES[2]]
        assert routes(graph.search_kernel(WB, budget(target="b"), ["a"])) == [(["a", "b"], ["r0"], {"spent": 1})]

    def test_number_ids_and_targets_of_the_other_kind(self, tmp_path):
        graph = make_graph("arrow", tmp_path, U64)
        assert routes(graph.search_kernel(WB, budget(target=14), [10], max_paths=1)) == [
            ([10, 11, 13, 14], [0, 2, 4], {"spent": 3})
        ]
        # A target of the other ID kind never matches.
        assert routes(graph.search_kernel(WB, budget(target="14"), [10])) == []
        strings = make_graph("arrow", tmp_path)
        assert routes(strings.search_kernel(WB, budget(target=4), ["a"])) == []

    def test_signature_and_docstring(self):
        method = _korvane.Graph.search_kernel
        assert method.__text_signature__ == (
            '($self, name, params, start_nodes, max_depth=None, max_paths=None, strategy="dfs", parallel=True, '
            "intermediate_states=False, progress=False, max_visits_per_node=1)"
        )
        doc = method.__doc__
        assert doc.startswith("Runs a natively registered kernel, selected by `name`, with run-time `params`.")
        for phrase in ("JSON value", "korvane::try_build_kernel", "no id remapping", "`target`", "`search`"):
            assert phrase.lower() in doc.lower()
        batches = _korvane.Graph.search_kernel_batches
        assert batches.__text_signature__ == (
            '($self, name, params, start_nodes, max_depth=None, max_paths=None, strategy="dfs", parallel=True, '
            "intermediate_states=False, progress=False, max_visits_per_node=1, batch_size=1024)"
        )
        assert batches.__doc__ is None


class TestSearchKernelBatches:
    def test_batches_give_the_runs_paths(self, graph):
        run = graph.search_kernel(WB, budget(), ["a"])
        for size in (1, 2, 3, 1024):
            stream = graph.search_kernel_batches(WB, budget(), ["a"], batch_size=size)
            assert stats_dict(stream.stats) == dict.fromkeys(STAT_NAMES, 0)
            seen, snapshots = [], []
            for batch in stream:
                assert 1 <= len(batch) <= size
                seen.extend((nodes, edges, state) for nodes, edges, state, _ in batch)
                snapshots.append(stats_dict(stream.stats))
            assert seen == ROUTES
            assert [snapshot["stopped_paths"] for snapshot in snapshots] == [
                min(3, size * (index + 1)) for index in range(len(snapshots))
            ]
            assert stats_dict(stream.stats) == stats_dict(run.stats)
            with pytest.raises(StopIteration):
                next(stream)

    def test_options_reach_the_stream(self, graph):
        assert batches_of(graph.search_kernel_batches(WB, budget(), ["a"], max_paths=2, batch_size=5)) == [
            ROUTES[:2]
        ]
        assert batches_of(graph.search_kernel_batches(WB, budget(), ["a"], strategy="bfs", batch_size=1)) == [
            [ROUTES[1]],
            [ROUTES[0]],
            [ROUTES[2]],
        ]
        [[first]] = list(graph.search_kernel_batches(WB, budget(), ["a"], max_paths=1, intermediate_states=True))
        assert first[3] == [{"spent": 0}, {"spent": 1}, {"spent": 2}, {"spent": 3}]

    def test_a_search_error_ends_the_stream_at_the_batch_that_meets_it(self, graph):
        stream = graph.search_kernel_batches(WB, budget(), ["a", "zz"], batch_size=1)
        assert len(next(stream)) == 1
        assert len(next(stream)) == 1
        assert len(next(stream)) == 1
        with raises_exactly(RuntimeError, 'unknown start node "zz"'):
            next(stream)
        with pytest.raises(StopIteration):
            next(stream)
        assert stream.stats.stopped_paths == 3


def search_both(graph, *args, **options):
    """Calls search_kernel and search_kernel_batches (stream created, not advanced) alike."""
    return graph.search_kernel(*args, **options), graph.search_kernel_batches(*args, **options)


class TestErrors:
    @pytest.mark.parametrize(
        "name, params, kind, message",
        [
            (WB, {"budget": 10, "target": "e"}, ValueError, "weighted_budget: missing string param 'weight_col'"),
            (WB, {**budget(), "budget": 10.0}, ValueError, "weighted_budget: missing u64 param 'budget'"),
            (WB, {**budget(), "target": None}, ValueError,
             "weighted_budget: 'target' must be a u64 or string node id"),
            (WB, {**budget(), "target": -3}, ValueError, "weighted_budget: 'target' number must be a u64"),
            (WB, {1: 2}, TypeError, "params keys must be strings"),
            (WB, (1, 2), TypeError, "cannot convert tuple to JSON params"),
            (WB, {**budget(), "x": [1.0, float("nan")]}, ValueError, "cannot convert non-finite float to JSON"),
        ],
    )
    def test_params_and_builder_errors_are_raised_before_anything_runs(self, graph, name, params, kind, message):
        with raises_exactly(kind, message):
            graph.search_kernel(name, params, ["a"])
        with raises_exactly(kind, message):
            graph.search_kernel_batches(name, params, ["a"])

    def test_unknown_names(self, tmp_path):
        arrow = make_graph("arrow", tmp_path)
        with raises_exactly(
            ValueError, 'unknown kernel "Weighted_budget"; no legacy or typed native kernel is registered with that name'
        ):
            arrow.search_kernel("Weighted_budget", budget(), ["a"])
        with raises_exactly(ValueError, 'unknown kernel "weighted_budget "'):
            arrow.search_kernel_batches("weighted_budget ", budget(), ["a"])
        for kind in ("eager", "lazy"):
            (tmp_path / kind).mkdir()
            graph = make_graph(kind, tmp_path / kind)
            message = 'file-backed graph search requires a typed native kernel; "" is not registered as typed'
            for call in (graph.search_kernel, graph.search_kernel_batches):
                with raises_exactly(ValueError, message):
                    call("", budget(), ["a"])

    def test_check_order(self, graph):
        # Batch size, then the visit cap, before params and strategy.
        with raises_exactly(ValueError, "batch_size must be at least 1"):
            graph.search_kernel_batches("nope", (), ["a"], strategy="x", max_visits_per_node=0, batch_size=0)
        with raises_exactly(ValueError, "max_visits_per_node must be at least 1"):
            graph.search_kernel_batches("nope", (), ["a"], strategy="x", max_visits_per_node=0)
        # The engine refuses the visit cap of a run when it starts.
        with raises_exactly(RuntimeError, "max_visits_per_node must be at least 1"):
            graph.search_kernel(WB, budget(), ["a"], max_visits_per_node=0)
        # Params, then the strategy, then the lookup, then the build.
        with raises_exactly(TypeError, "cannot convert set to JSON params"):
            graph.search_kernel("nope", {1}, ["a"], strategy="x")
        strategy_error = "unknown traversal strategy \"DFS\"; expected 'dfs' or 'bfs'"
        for call in (graph.search_kernel, graph.search_kernel_batches):
            with raises_exactly(ValueError, strategy_error):
                call("nope", {}, ["a"], strategy="DFS")

    def test_argument_errors(self, graph):
        cases = [
            (lambda: graph.search_kernel(WB, budget()), TypeError,
             "search_kernel() missing required argument 'start_nodes' (pos 3)"),
            (lambda: graph.search_kernel_batches(WB, budget(), ["a"], batch_size=-1), OverflowError, None),
            (lambda: graph.search_kernel(WB, budget(), ["a"], max_depth=-1), OverflowError, None),
            (lambda: graph.search_kernel(WB, budget(), ["a"], parallel=1), TypeError,
             "argument 'parallel': 'int' object cannot be converted to 'bool'"),
            (lambda: graph.search_kernel(5, budget(), ["a"]), TypeError,
             "argument 'name': 'int' object cannot be converted to 'str'"),
            (lambda: graph.search_kernel(WB, budget(), "a"), TypeError,
             "argument 'start_nodes': a str is not taken as a sequence of node IDs"),
            (lambda: graph.search_kernel(WB, budget(), [1.5]), TypeError,
             "argument 'start_nodes': graph IDs must be int or str"),
            (lambda: graph.search_kernel_batches(WB, budget(), ["a"], batch_size=None), TypeError, None),
        ]
        for call, kind, message in cases:
            with pytest.raises(kind) as raised:
                call()
            if message is not None:
                assert str(raised.value) == message

    def test_run_errors_are_runtime_errors(self, tmp_path):
        for kind in KINDS:
            (tmp_path / kind).mkdir()
            graph = make_graph(kind, tmp_path / kind)
            missing = graph.search_kernel_batches(WB, budget(), ["zz"])  # nothing runs yet
            with raises_exactly(RuntimeError, 'unknown start node "zz"'):
                graph.search_kernel(WB, budget(), ["zz"])
            with raises_exactly(RuntimeError, 'unknown start node "zz"'):
                next(missing)
            (tmp_path / kind / "negative").mkdir()
            negative = make_graph(kind, tmp_path / kind / "negative", weights=(1, 1, -4, 1, 1, 1))
            with raises_exactly(RuntimeError, "cannot read negative value -4 as u64"):
                negative.search_kernel(WB, budget(), ["a"])
            lookup = "Field named 'w' not found or not unique in the schema."
            column = f'missing {"parquet" if kind == "lazy" else "payload"} column "w": {lookup}'
            stream = graph.search_kernel_batches(WB, budget(column="w"), ["a"])
            with raises_exactly(RuntimeError, column):
                next(stream)
            with raises_exactly(RuntimeError, column):
                graph.search_kernel(WB, budget(column="w"), ["a"])

    def test_a_lazy_graph_keeps_reading_its_files_after_set_payloads(self, tmp_path):
        graph = make_graph("lazy", tmp_path)
        nodes, edges = road_tables(weights=(9, 9, 9, 9, 9, 9))
        graph.set_payloads(nodes.drop(["id"]), edges.drop(["id", "src", "dest"]))
        result = graph.search_kernel(WB, budget(), ["a"])
        assert routes(result) == ROUTES
        assert result.stats.lazy_payload_read_calls == 4
        # Expression searches read the new tables.
        kernel = _korvane.Kernel(pl.lit(True), {"w": pl.col("edge.weight")}, pl.lit(True), {"w": 0})
        assert {path.state["w"] for path in graph.search(_korvane.Traversal(kernel, ["a"])).paths} == {9}

    def test_a_lazy_graph_reads_its_files_at_each_search(self, tmp_path):
        graph = make_graph("lazy", tmp_path)
        stream = graph.search_kernel_batches(WB, budget(), ["a"])
        (tmp_path / "edges.parquet").unlink()
        message = f"failed to open {tmp_path / 'edges.parquet'}: No such file or directory"
        with raises_exactly(RuntimeError, message):
            graph.search_kernel(WB, budget(), ["a"])
        with raises_exactly(RuntimeError, message):
            next(stream)
        # Expression searches still work: the topology is in memory.
        assert graph.shortest_path("a", "e") == ["a", "b", "e"]

    def test_a_lazy_graph_refuses_files_changed_since_it_was_loaded(self, tmp_path):
        (tmp_path / "lazy").mkdir()
        (tmp_path / "eager").mkdir()
        lazy, eager = make_graph("lazy", tmp_path / "lazy"), make_graph("eager", tmp_path / "eager")
        stream = lazy.search_kernel_batches(WB, budget(), ["a"])  # opens the files at its first batch
        edges_path = tmp_path / "lazy" / "edges.parquet"
        loaded = os.stat(edges_path).st_mtime_ns
        changed = f"parquet file {edges_path} changed since the graph was loaded"

        def rewrite(folder, weights, modified=None):
            _, edges = road_tables(weights=weights)
            pq.write_table(edges, folder / "edges.parquet", row_group_size=4)
            if modified is not None:
                os.utime(folder / "edges.parquet", ns=(modified, modified))

        # The same roads with every weight 50: as many rows, other values.
        rewrite(tmp_path / "lazy", (50,) * 6)
        with raises_exactly(RuntimeError, changed):
            lazy.search_kernel(WB, budget(), ["a"])
        with raises_exactly(RuntimeError, changed):
            next(stream)
        # Rewritten with the very same content later: refused as well (only
        # reading it all could tell it unchanged) ...
        rewrite(tmp_path / "lazy", (1, 1, 1, None, 1, 5), modified=loaded + 10**9)
        with raises_exactly(RuntimeError, changed):
            lazy.search_kernel(WB, budget(), ["a"])
        # ... and read again once it is as it was, modification time included.
        os.utime(edges_path, ns=(loaded, loaded))
        assert routes(lazy.search_kernel(WB, budget(), ["a"])) == ROUTES
        # An eager graph read its payloads when it was loaded.
        rewrite(tmp_path / "eager", (50,) * 6)
        assert routes(eager.search_kernel(WB, budget(), ["a"])) == ROUTES

    def test_a_file_rewritten_while_a_stream_has_it_open(self, tmp_path):
        (tmp_path / "in_place").mkdir()
        (tmp_path / "renamed").mkdir()
        in_place, renamed = make_graph("lazy", tmp_path / "in_place"), make_graph("lazy", tmp_path / "renamed")
        # Batches of one path: the first reads the roads from a and b and d,
        # a later one those from c.
        first = [(["a", "b", "d", "e"], ["r0", "r2", "r4"], {"spent": 3})]
        streams = [graph.search_kernel_batches(WB, budget(), ["a"], batch_size=1) for graph in (in_place, renamed)]
        for stream in streams:
            assert batches_of([next(stream)]) == [first]
        _, cheaper = road_tables(weights=(1, 1, 1, 7, 1, 5))

        # Replaced by a rename: the open file still reads what was loaded.
        path = tmp_path / "renamed" / "edges.parquet"
        pq.write_table(cheaper, tmp_path / "new.parquet", row_group_size=4)
        os.replace(tmp_path / "new.parquet", path)
        assert [route for batch in batches_of(streams[1]) for route in batch] == ROUTES[1:]

        # Rewritten in place (the same file, truncated and written again, a
        # moment later): the next read refuses it, and nothing read from the
        # new contents comes out.
        path = tmp_path / "in_place" / "edges.parquet"
        loaded = os.stat(path)
        pq.write_table(cheaper, path, row_group_size=4)
        os.utime(path, ns=(loaded.st_mtime_ns + 10**9,) * 2)
        assert os.stat(path).st_ino == loaded.st_ino
        delivered = []
        with raises_exactly(RuntimeError, f"parquet file {path} changed since the graph was loaded"):
            for batch in streams[0]:
                delivered += batch
        assert [route[:3] for route in delivered] == ROUTES[1:2]
        assert list(streams[0]) == []

    def test_a_rewrite_in_place_during_a_batchs_read_is_never_delivered(self, tmp_path):
        # From node 0, one edge to the target 1 at the head of each of 32 row
        # groups of 16384 rows; the other rows leave node 2, which no search
        # reaches. So the first batch reads one row per group but decodes
        # every group, one after another. Only the last group's edge is within
        # the budget, and its weight (unique in the file, which is written
        # uncompressed, plainly encoded and without statistics) is what the
        # path's state shows. Another thread rewrites those 8 bytes in place
        # at a moment spread over the length of the batch: the batch either
        # delivers the loaded weight or refuses the file, never the new one.
        groups, rows, weight = 32, 16384, 0x0102030405060708
        count = groups * rows
        src = np.full(count, 2, np.uint64)
        src[::rows] = 0
        weights = np.full(count, 7, np.uint64)
        weights[::rows] = 2**63
        weights[-rows] = weight
        edges = pa.table(
            {
                "id": pa.array(np.arange(count, dtype=np.uint64)),
                "src": pa.array(src),
                "dest": pa.array(np.ones(count, np.uint64)),
                "weight": pa.array(weights),
            }
        )
        nodes_path, template, edges_path = (str(tmp_path / name) for name in ("nodes", "template", "edges"))
        pq.write_table(pa.table({"id": pa.array([0, 1, 2], pa.uint64())}), nodes_path)
        pq.write_table(
            edges, template, row_group_size=rows, compression="none", use_dictionary=False, write_statistics=False
        )
        contents = pathlib.Path(template).read_bytes()
        assert contents.count(weight.to_bytes(8, "little")) == 1
        offset = contents.index(weight.to_bytes(8, "little"))
        params = {"weight_col": "weight", "budget": 2**62, "target": 1}
        changed = f"parquet file {edges_path} changed since the graph was loaded"

        def batch_with_rewrite(delay):
            """The first batch's weights, or its error, with the rewrite `delay` s after the batch began."""
            shutil.copyfile(template, edges_path)
            earlier = time.time_ns() - 10**9  # so that the rewrite surely moves the modification time
            os.utime(edges_path, ns=(earlier, earlier))
            graph = _korvane.Graph.from_parquet(nodes_path, edges_path, payloads="lazy")
            stream = graph.search_kernel_batches(WB, params, [0])
            began = threading.Event()

            def rewrite():
                began.wait()
                time.sleep(delay)
                descriptor = os.open(edges_path, os.O_WRONLY)
                os.pwrite(descriptor, (weight + 1).to_bytes(8, "little"), offset)
                os.close(descriptor)

            writer = threading.Thread(target=rewrite)
            if delay is not None:
                writer.start()
            started = time.perf_counter()
            began.set()
            try:
                outcome = [state["spent"] for _, _, state, _ in next(stream)]
            except RuntimeError as error:
                outcome = str(error)
            took = time.perf_counter() - started
            if delay is not None:
                writer.join()
            return outcome, took

        untouched, took = batch_with_rewrite(None)
        assert untouched == [weight]
        trials = 30
        for trial in range(trials):
            assert batch_with_rewrite(took * trial / trials)[0] in ([weight], changed)


class NumberLike:
    """An object that converts to a number only through __index__ or __float__."""

    def __init__(self, index=None, real=None):
        self.index, self.real = index, real

    def __index__(self):
        if self.index is None:
            raise TypeError("no index")
        return self.index

    def __float__(self):
        return self.real


BUDGET = "weighted_budget: missing u64 param 'budget'"
TARGET_KIND = "weighted_budget: 'target' must be a u64 or string node id"
TARGET_NUMBER = "weighted_budget: 'target' number must be a u64"


@pytest.mark.parametrize(
    "params, message",
    [
        # Bools are tested before ints: True is never 1.
        ({"budget": True, "target": "e"}, BUDGET),
        ({"budget": np.bool_(True), "target": "e"}, BUDGET),
        ({"budget": 10, "target": True}, TARGET_KIND),
        # Non-negative ints (also through __index__) are unsigned integers ...
        ({"budget": np.uint64(10), "target": "e"}, None),
        ({"budget": NumberLike(index=10), "target": NumberLike(index=14)}, None),
        ({"budget": 2**64 - 1, "target": "e"}, None),
        # ... negative ones signed integers, and anything else numeric a float.
        ({"budget": -1, "target": "e"}, BUDGET),
        ({"budget": 10, "target": -1}, TARGET_NUMBER),
        ({"budget": 2**64, "target": "e"}, BUDGET),
        ({"budget": 10, "target": 2**64}, TARGET_NUMBER),
        ({"budget": 10, "target": 2**70}, TARGET_NUMBER),
        ({"budget": 10, "target": -(2**63) - 1}, TARGET_NUMBER),
        ({"budget": 10.0, "target": "e"}, BUDGET),
        ({"budget": 10, "target": 3.0}, TARGET_NUMBER),
        ({"budget": 10, "target": NumberLike(real=3.0)}, TARGET_NUMBER),
        ({"budget": np.float64(10), "target": "e"}, BUDGET),
        ({"budget": "10", "target": "e"}, BUDGET),
        ({"budget": 10, "target": None}, TARGET_KIND),
        ({"budget": 10, "target": ["e"]}, TARGET_KIND),
        ({"budget": 10, "target": {"id": "e"}}, TARGET_KIND),
        ({"budget": 10, "target": "e", "extra": [None, 1.5, {"k": [True]}]}, None),
    ],
)
def test_params_become_json_of_the_right_kind(tmp_path, params, message):
    graph = make_graph("arrow", tmp_path, U64)
    params = {"weight_col": "weight", **params}
    if message is None:
        graph.search_kernel(WB, params, [10])
    else:
        with raises_exactly(ValueError, message):
            graph.search_kernel(WB, params, [10])


@pytest.mark.parametrize(
    "params, kind, message",
    [
        ({"weight_col": "weight", "budget": 10, 5: 1}, TypeError, "params keys must be strings"),
        ({"weight_col": "weight", "nested": {"ok": 1, None: 2}}, TypeError, "params keys must be strings"),
        ({"x": (1,)}, TypeError, "cannot convert tuple to JSON params"),
        ({"x": {1, 2}}, TypeError, "cannot convert set to JSON params"),
        ({"x": b"bytes"}, TypeError, "cannot convert bytes to JSON params"),
        ({"x": 10**400}, TypeError, "cannot convert int to JSON params"),
        ({"x": {"k": [-(10**400)]}}, TypeError, "cannot convert int to JSON params"),
        ({"x": [1, math.inf]}, ValueError, "cannot convert non-finite float to JSON"),
        ({"x": -math.inf}, ValueError, "cannot convert non-finite float to JSON"),
        ({"x": NumberLike(real=math.nan)}, ValueError, "cannot convert non-finite float to JSON"),
        ({"x": "\ud800"}, UnicodeEncodeError, None),
        (object(), TypeError, "cannot convert object to JSON params"),
    ],
)
def test_params_that_are_no_json(tmp_path, params, kind, message):
    graph = make_graph("arrow", tmp_path)
    with pytest.raises(kind) as raised:
        graph.search_kernel(WB, params, ["a"])
    if message is not None:
        assert str(raised.value) == message


@pytest.mark.parametrize(
    "change, message",
    [
        ("grow", "dictionary changed size during iteration"),
        ("swap", "dictionary keys changed during iteration"),
    ],
)
def test_params_changed_while_converted_raise_runtime_error(tmp_path, change, message):
    graph = make_graph("arrow", tmp_path)

    class Changing:
        """Converted through __index__, it changes `owner`, the dict that holds it first."""

        owner = None

        def __index__(self):
            if change == "grow":
                self.owner["late"] = 1
            else:
                del self.owner[next(iter(self.owner))]  # its own key, already converted
                self.owner["other"] = 1
            return 10

    for method in (graph.search_kernel, graph.search_kernel_batches):
        top = {"budget": Changing(), "target": "e", "weight_col": "weight"}
        nested = {"n": Changing(), "m": 0}
        top["budget"].owner, nested["n"].owner = top, nested
        for params in (top, {**budget(), "nested": nested}):
            # The caller's own code changed it: RuntimeError, as Python raises
            # it, not the programming-error exception.
            with raises_exactly(RuntimeError, message):
                method(WB, params, ["a"])


# Every conversion of a Python value that tries it as a number, with the
# value placed in params or in an initial state.
NUMBER_CONVERSIONS = {
    "search_kernel params": lambda graph, value: graph.search_kernel(WB, {**budget(), "nested": [value]}, ["a"]),
    "search_kernel_batches params": lambda graph, value: graph.search_kernel_batches(
        WB, {**budget(), "budget": value}, ["a"]
    ),
    "initial_state": lambda graph, value: _korvane.Kernel(pl.lit(True), {}, pl.lit(True), {"x": value}),
    "state in a list": lambda graph, value: _korvane.Kernel(pl.lit(True), {}, pl.lit(True), {"x": [0, value]}),
    "state in a dict": lambda graph, value: _korvane.Kernel(pl.lit(True), {}, pl.lit(True), {"x": {"k": value}}),
}


@pytest.mark.parametrize("convert", NUMBER_CONVERSIONS.values(), ids=NUMBER_CONVERSIONS.keys())
@pytest.mark.parametrize("hook", ["__index__", "__float__"])
@pytest.mark.parametrize("error", [KeyboardInterrupt, MemoryError, ValueError, OverflowError])
def test_exceptions_of_a_values_own_conversion_pass_unchanged(tmp_path, convert, hook, error):
    raised_by_hook = error("from the hook")

    def raise_it(self):
        raise raised_by_hook

    # A TypeError of the hook only means "not this kind of number"; anything
    # else passes, as int() and float() let it through: an OverflowError too,
    # as only that of a range check on the integer __index__ returned means
    # "not this kind".
    raising = type("Raising", (), {hook: raise_it})()
    with pytest.raises(error) as raised:
        convert(make_graph("arrow", tmp_path), raising)
    assert raised.value is raised_by_hook


def test_param_containers_of_subclasses_and_nesting(tmp_path):
    class Key(str):
        pass

    class Params(dict):
        pass

    graph = make_graph("arrow", tmp_path)
    params = Params({Key("weight_col"): Key("weight"), "budget": 10, "target": "e", "deep": [[[[{}]]]]})
    assert routes(graph.search_kernel(WB, params, ["a"])) == ROUTES
    deep = []
    for _ in range(100000):
        deep = [deep]
    with pytest.raises(RecursionError):
        graph.search_kernel(WB, {**budget(), "deep": deep}, ["a"])
    weights = pa.array([1, 1, 1, 1, 1, 5], pa.uint8())
    narrow = make_graph("arrow", tmp_path, weights=weights.to_pylist(), weight_type=pa.uint8())
    assert len(narrow.search_kernel(WB, budget(), ["a"]).paths) == 3
