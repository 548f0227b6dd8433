"""Graph.search end to end: real Polars kernels on real Arrow tables, path
order, states, limits, visit caps, counters, serial and parallel runs,
progress output and the search's failures."""

import datetime
import random
import re

import polars as pl
import pyarrow as pa
import pytest

import _korvane
from search_support import ALWAYS, NEVER, graph, kernel, path_tuples, search, stats_dict

# Five places, a kernel that follows light edges, adds up their weight and
# stops at goals.
#
#   a --e0 w1--> b --e2 w2--> d (goal) --e5 w1--> a
#   a --e1 w5--> c --e3 w1--> d
#   b --e4 w1--> c --e6 w9--> e (goal)
ROADS = dict(
    node_ids=["a", "b", "c", "d", "e"],
    pairs=[("a", "b"), ("a", "c"), ("b", "d"), ("c", "d"), ("b", "c"), ("d", "a"), ("c", "e")],
    edge_ids=["e0", "e1", "e2", "e3", "e4", "e5", "e6"],
    node_columns={"type": ["start", "mid", "mid", "goal", "goal"]},
    edge_columns={"w": pa.array([1, 5, 2, 1, 1, 1, 9], pa.int64())},
)


@pytest.fixture(scope="module")
def roads():
    return graph(**ROADS)


@pytest.fixture(scope="module")
def roads_kernel():
    return kernel(
        visit=pl.col("edge.w") < 9,
        next_state={"cost": pl.col("state.cost") + pl.col("edge.w")},
        stop=pl.col("dest.type") == "goal",
        initial_state={"cost": 0},
    )


ROADS_DFS = [
    (["a", "b", "d"], ["e0", "e2"], {"cost": 3}),
    (["a", "b", "c", "d"], ["e0", "e4", "e3"], {"cost": 3}),
    (["a", "c", "d"], ["e1", "e3"], {"cost": 6}),
]


class TestPaths:
    def test_depth_first_order_and_final_states(self, roads, roads_kernel):
        assert path_tuples(search(roads, roads_kernel, ["a"], parallel=False)) == ROADS_DFS

    def test_breadth_first_order(self, roads, roads_kernel):
        result = search(roads, roads_kernel, ["a"], strategy="bfs", parallel=False)
        assert path_tuples(result) == [ROADS_DFS[0], ROADS_DFS[2], ROADS_DFS[1]]

    def test_intermediate_states_run_from_the_initial_to_the_final_state(self, roads, roads_kernel):
        result = search(roads, roads_kernel, ["a"], intermediate_states=True, parallel=False)
        assert [path.intermediate_states for path in result.paths] == [
            [{"cost": 0}, {"cost": 1}, {"cost": 3}],
            [{"cost": 0}, {"cost": 1}, {"cost": 2}, {"cost": 3}],
            [{"cost": 0}, {"cost": 5}, {"cost": 6}],
        ]

    def test_without_intermediate_states_they_are_none(self, roads, roads_kernel):
        assert [path.intermediate_states for path in search(roads, roads_kernel, ["a"]).paths] == [None] * 3

    def test_start_nodes_are_searched_in_order_and_repeats_again(self, roads, roads_kernel):
        result = search(roads, roads_kernel, ["c", "a", "c"], parallel=False)
        from_c = (["c", "d"], ["e3"], {"cost": 1})
        assert path_tuples(result) == [from_c, *ROADS_DFS, from_c]
        assert result.stats.start_nodes == 3

    def test_state_fields_come_in_name_order(self, roads):
        swapped = kernel(
            next_state={"b": pl.col("state.a"), "a": pl.col("state.b")},
            initial_state={"b": "second", "a": "first"},
        )
        result = search(roads, swapped, ["a"], max_paths=1)
        assert list(result.paths[0].state.items()) == [("a", "second"), ("b", "first")]

    def test_state_seen_by_stop_is_the_new_state(self, roads):
        counting = kernel(
            next_state={"n": pl.col("state.n") + 1},
            stop=pl.col("state.n") >= 2,
            initial_state={"n": 0},
        )
        result = search(roads, counting, ["a"], max_paths=1, parallel=False)
        assert path_tuples(result) == [(["a", "b", "d"], ["e0", "e2"], {"n": 2})]

    def test_ids_of_a_u64_graph_are_ints(self):
        numbers = graph([10, 20], [(10, 20)], edge_ids=[7])
        result = search(numbers, kernel(next_state={"to": pl.col("dest.id")}, initial_state={"to": None}), [10])
        assert path_tuples(result) == [([10, 20], [7], {"to": 20})]

    def test_same_traversal_twice_gives_equal_independent_results(self, roads, roads_kernel):
        traversal = _korvane.Traversal(roads_kernel, ["a"], parallel=False)
        first, second = roads.search(traversal), roads.search(traversal)
        assert first is not second
        assert path_tuples(first) == path_tuples(second) == ROADS_DFS
        assert stats_dict(first.stats) == stats_dict(second.stats)

    def test_one_traversal_on_two_graphs(self, roads_kernel):
        traversal = _korvane.Traversal(roads_kernel, ["a"], parallel=False)
        assert path_tuples(graph(**ROADS).search(traversal)) == path_tuples(graph(**ROADS).search(traversal))


class TestLimits:
    @pytest.mark.parametrize("strategy", ["dfs", "bfs"])
    def test_max_depth_cuts_longer_paths(self, roads, roads_kernel, strategy):
        result = search(roads, roads_kernel, ["a"], max_depth=2, strategy=strategy, parallel=False)
        assert sorted(path.nodes for path in result.paths) == [["a", "b", "d"], ["a", "c", "d"]]
        assert result.stats.max_depth == 2

    def test_max_depth_zero_emits_nothing(self, roads, roads_kernel):
        result = search(roads, roads_kernel, ["a"], max_depth=0)
        assert result.paths == []
        assert (result.stats.start_nodes, result.stats.evaluated_edges) == (1, 0)

    @pytest.mark.parametrize("max_paths", [0, 1, 2, 3, 4])
    def test_max_paths_keeps_the_first_paths(self, roads, roads_kernel, max_paths):
        result = search(roads, roads_kernel, ["a"], max_paths=max_paths, parallel=False)
        assert path_tuples(result) == ROADS_DFS[:max_paths]
        assert result.stats.stopped_paths == min(max_paths, 3)


@pytest.fixture(scope="module")
def ring():
    return graph([0, 1, 2], [(0, 1), (1, 2), (2, 0)])


@pytest.fixture(scope="module")
def four_steps():
    return kernel(next_state={"n": pl.col("state.n") + 1}, stop=pl.col("state.n") >= 4, initial_state={"n": 0})



class TestVisitCaps:
    def test_simple_paths_by_default(self, ring, four_steps):
        result = search(ring, four_steps, [0])
        assert result.paths == []
        assert (result.stats.evaluated_edges, result.stats.skipped_revisits) == (2, 1)

    def test_a_higher_cap_lets_a_path_pass_a_node_again(self, ring, four_steps):
        result = search(ring, four_steps, [0], max_visits_per_node=2)
        assert path_tuples(result) == [([0, 1, 2, 0, 1], [0, 1, 2, 0], {"n": 4})]
        assert (result.stats.evaluated_edges, result.stats.skipped_revisits) == (4, 0)

    def test_the_start_node_counts_as_a_visit(self, ring):
        result = search(ring, kernel(stop=pl.col("dest.id") == 0), [0], max_visits_per_node=2)
        assert [path.nodes for path in result.paths] == [[0, 1, 2, 0]]


class TestCounters:
    def test_every_counter_of_a_serial_depth_first_search(self, roads, roads_kernel):
        result = search(roads, roads_kernel, ["a"], parallel=False)
        # Evaluated: a's two edges, b's two, c's two edges twice (via b and
        # via a); e6 is rejected both times; roots plus accepted edges are the
        # path entries.
        assert stats_dict(result.stats) == {
            "start_nodes": 1,
            "path_entries": 7,
            "evaluated_edges": 8,
            "parallel_edges": 0,
            "accepted_edges": 6,
            "rejected_edges": 2,
            "skipped_revisits": 0,
            "stopped_paths": 3,
            "max_depth": 3,
            "materialized_node_payloads": 0,
            "materialized_edge_payloads": 0,
            "lazy_payload_read_calls": 0,
            "lazy_payload_requested_rows": 0,
            "lazy_payload_selected_rows": 0,
            "lazy_payload_row_groups": 0,
        }

    def test_skipped_revisits_are_not_evaluated(self, roads):
        # Without stopping, every simple path from a is walked; d -> a is the
        # only edge back onto a path, met once per path that reaches d.
        result = search(roads, kernel(stop=NEVER), ["a"], parallel=False)
        stats = result.stats
        assert result.paths == []
        assert stats.skipped_revisits == 3
        assert stats.evaluated_edges == stats.accepted_edges + stats.rejected_edges
        assert stats.rejected_edges == 0
        assert stats.path_entries == 1 + stats.accepted_edges

    def test_a_rejecting_kernel(self, roads):
        stats = search(roads, kernel(visit=NEVER), ["a", "b"]).stats
        assert (stats.start_nodes, stats.path_entries, stats.evaluated_edges, stats.rejected_edges) == (2, 2, 4, 4)
        assert (stats.accepted_edges, stats.max_depth, stats.stopped_paths) == (0, 0, 0)


def enough_start_nodes():
    """Start nodes enough for a parallel depth-first search on every pool size."""
    return list(range(max(64, 2 * _korvane.worker_thread_count())))


def random_graph(node_count, edge_count, seed):
    """Random edges with weights 1 to 10 over nodes 0.. (at least enough for every start node)."""
    node_count = max(node_count, len(enough_start_nodes()))
    generator = random.Random(seed)
    pairs = [(generator.randrange(node_count), generator.randrange(node_count)) for _ in range(edge_count)]
    weights = [generator.randint(1, 10) for _ in range(edge_count)]
    return graph(list(range(node_count)), pairs, edge_columns={"w": pa.array(weights, pa.int64())})


BUDGET = kernel(
    visit=pl.col("state.cost") + pl.col("edge.w") <= 12,
    next_state={"cost": pl.col("state.cost") + pl.col("edge.w")},
    stop=pl.col("state.cost") >= 8,
    initial_state={"cost": 0},
)


def path_keys(result):
    return [(tuple(path.nodes), tuple(path.edges), path.state["cost"]) for path in result.paths]


@pytest.fixture(scope="module")
def mesh():
    return random_graph(300, 1500, seed=7)


def by_root(keys):
    grouped = {}
    for key in keys:
        grouped.setdefault(key[0][0], []).append(key)
    return grouped


class TestParallel:
    def test_parallel_depth_first_finds_the_serial_paths(self, mesh):
        starts = enough_start_nodes()
        serial = search(mesh, BUDGET, starts, parallel=False)
        parallel = search(mesh, BUDGET, starts, parallel=True)
        assert len(serial.paths) > 100
        # Workers interleave start nodes, but each start node's paths keep
        # their depth-first order.
        assert sorted(path_keys(parallel)) == sorted(path_keys(serial))
        assert by_root(path_keys(parallel)) == by_root(path_keys(serial))
        serial_stats, parallel_stats = stats_dict(serial.stats), stats_dict(parallel.stats)
        assert serial_stats["parallel_edges"] == 0
        assert parallel_stats["parallel_edges"] == parallel_stats["evaluated_edges"]
        del serial_stats["parallel_edges"], parallel_stats["parallel_edges"]
        assert parallel_stats == serial_stats

    def test_parallel_depth_first_on_deep_paths(self):
        # A chain of 20000 nodes with a leaf at every 5000th: the active
        # paths run through several work slices on the way down and back up.
        # The state holds a string, so that it is not a block of plain bytes.
        length, every = 20000, 5000
        branches = list(range(0, length, every))
        pairs = [(node, node + 1) for node in range(length - 1)]
        pairs += [(node, length + k) for k, node in enumerate(branches)]
        leaf = pa.array([False] * length + [True] * len(branches))
        deep = graph(list(range(length + len(branches))), pairs, node_columns={"leaf": leaf})

        def walk(visit=ALWAYS):
            return kernel(
                visit=visit,
                next_state={"cost": pl.col("state.cost") + 1, "tag": pl.col("state.tag")},
                stop=pl.col("dest.leaf") | (pl.col("dest.id") == length - 1),
                initial_state={"cost": 0, "tag": "deep"},
            )

        # Each round of four starts yields 15 paths; at least five rounds
        # leave more than the 64 paths cut below, and at least one start per
        # pool thread lets the search run in parallel.
        starts = [0, 7000, 0, 12000] * max(5, _korvane.worker_thread_count())
        serial = search(deep, walk(), starts, parallel=False)
        parallel = search(deep, walk(), starts, parallel=True)
        assert serial.stats.max_depth == length - 1
        assert sorted(path_keys(parallel)) == sorted(path_keys(serial))
        serial_stats, parallel_stats = stats_dict(serial.stats), stats_dict(parallel.stats)
        assert parallel_stats["parallel_edges"] == parallel_stats["evaluated_edges"]
        del serial_stats["parallel_edges"], parallel_stats["parallel_edges"]
        assert parallel_stats == serial_stats

        cut = search(deep, walk(), starts, max_paths=64, parallel=True)
        assert len(cut.paths) == cut.stats.stopped_paths == 64
        assert set(path_keys(cut)) <= set(path_keys(serial))

        failing = walk(visit=pl.when(pl.col("dest.id") == 15000).then(pl.lit("boom")).otherwise(ALWAYS))
        for parallel_search in (False, True):
            with pytest.raises(RuntimeError, match=r'^expected boolean expression, got Str\("boom"\)$'):
                search(deep, failing, starts, parallel=parallel_search)

    def test_parallel_depth_first_respects_max_paths(self, mesh):
        result = search(mesh, BUDGET, enough_start_nodes(), max_paths=100, parallel=True)
        assert len(result.paths) == result.stats.stopped_paths == 100

    def test_parallel_breadth_first_gives_the_serial_paths_in_order(self):
        # A root with 1000 children of ten edges each: the first batch fills
        # after about a hundred children, leaving a queue large enough for
        # parallel steps.
        fan, hops = 1000, 10
        pairs = [(0, child) for child in range(1, fan + 1)]
        pairs += [(child, fan + 1 + (child * 7 + hop) % 50) for child in range(1, fan + 1) for hop in range(hops)]
        wide = graph(list(range(fan + 51)), pairs, edge_columns={"w": pa.array([1] * len(pairs), pa.int64())})
        two_steps = kernel(
            next_state={"cost": pl.col("state.cost") + pl.col("edge.w")},
            stop=pl.col("state.cost") >= 2,
            initial_state={"cost": 0},
        )
        serial = search(wide, two_steps, [0], strategy="bfs", parallel=False, intermediate_states=True)
        parallel = search(wide, two_steps, [0], strategy="bfs", parallel=True, intermediate_states=True)
        assert len(serial.paths) == fan * hops
        assert path_tuples(parallel) == path_tuples(serial)
        assert [p.intermediate_states for p in parallel.paths] == [p.intermediate_states for p in serial.paths]
        assert serial.stats.parallel_edges == 0
        assert parallel.stats.parallel_edges > 0
        assert parallel.stats.stopped_paths == serial.stats.stopped_paths


STATUS = r"\d+\.\ds  edges (\d+)  accepted (\d+)  paths (\d+)"


class TestProgress:
    def test_progress_lines_on_standard_error(self, capfd, roads, roads_kernel):
        result = search(roads, roads_kernel, ["a"], progress=True, parallel=False)
        out, err = capfd.readouterr()
        assert out == ""
        lines = err.splitlines(keepends=True)
        assert len(lines) >= 2
        assert all(re.fullmatch(r"korvane search: " + STATUS + "\n", line) for line in lines[:-1]), lines
        final = re.fullmatch(r"korvane search done: " + STATUS + "\n", lines[-1])
        assert final, lines
        stats = result.stats
        assert tuple(map(int, final.groups())) == (stats.evaluated_edges, stats.accepted_edges, stats.stopped_paths)

    @pytest.mark.parametrize("strategy", ["dfs", "bfs"])
    def test_one_final_line_for_a_parallel_search(self, capfd, strategy):
        mesh = random_graph(100, 400, seed=3)
        result = search(mesh, BUDGET, enough_start_nodes(), strategy=strategy, progress=True)
        _, err = capfd.readouterr()
        finals = [line for line in err.splitlines() if line.startswith("korvane search done: ")]
        assert len(finals) == 1
        assert finals[0].endswith(f"  paths {result.stats.stopped_paths}")

    def test_no_output_without_progress(self, capfd, roads, roads_kernel):
        search(roads, roads_kernel, ["a"])
        assert capfd.readouterr() == ("", "")


@pytest.fixture(scope="module")
def dated():
    return graph(
        ["a", "b"],
        [("a", "b")],
        node_columns={"day": pa.array([datetime.date(2024, 1, 1)] * 2, pa.date32())},
        edge_columns={"w": pa.array([1], pa.int64())},
    )


class TestFailures:
    @pytest.mark.parametrize(
        "built, starts, options, message",
        [
            (lambda: kernel(visit=pl.col("edge.nope") > 1), ["a"], {}, 'column "nope" is missing'),
            (lambda: kernel(stop=pl.col("src.gone") > 1), ["a"], {}, 'column "gone" is missing'),
            (
                lambda: kernel(next_state={"d": pl.col("dest.day")}),
                ["a"],
                {},
                'unsupported DSL column type for "day": Date32',
            ),
            # The kernel is bound before any start node is looked up.
            (lambda: kernel(visit=pl.col("dest.gone") > 1), ["zz"], {}, 'column "gone" is missing'),
            (kernel, ["zz"], {}, 'unknown start node "zz"'),
            (kernel, ["a", 5], {}, "unknown start node 5"),
            (kernel, ["a"], {"max_visits_per_node": 0}, "max_visits_per_node must be at least 1"),
            (lambda: kernel(visit=pl.lit(1)), ["a"], {}, "expected boolean expression, got I64(1)"),
            (
                lambda: kernel(next_state={"w": pl.col("edge.w")}, stop=pl.col("state.w"), initial_state={"w": 0}),
                ["a"],
                {},
                "expected boolean expression, got I64(1)",
            ),
            (lambda: kernel(visit=pl.col("dest.id")), ["a"], {"strategy": "bfs"}, 'expected boolean expression, got Str("b")'),
        ],
    )
    def test_search_failures_are_runtime_errors(self, dated, built, starts, options, message):
        with pytest.raises(RuntimeError) as raised:
            search(dated, built(), starts, **options)
        assert type(raised.value) is RuntimeError
        assert raised.value.args == (message,)

    def test_failure_in_a_parallel_search(self):
        mesh = random_graph(100, 400, seed=5)
        starts = enough_start_nodes()
        failing = kernel(visit=pl.when(pl.col("dest.id") == 42).then(pl.lit("boom")).otherwise(ALWAYS))
        with pytest.raises(RuntimeError, match=r'^expected boolean expression, got Str\("boom"\)$'):
            search(mesh, failing, starts, parallel=True)

    @pytest.mark.parametrize(
        "args, kwargs, message",
        [
            ((), {}, r"search\(\) missing required argument 'traversal' \(pos 1\)"),
            ((1, 2), {}, r"search\(\) takes at most 1 argument \(2 given\)"),
            (("x",), {}, r"^argument 'traversal': 'str' object cannot be converted to 'Traversal'$"),
            ((), {"other": 1}, r"unexpected keyword argument 'other'"),
        ],
    )
    def test_argument_errors(self, roads, args, kwargs, message):
        with pytest.raises(TypeError, match=message):
            roads.search(*args, **kwargs)

    def test_search_by_keyword(self, roads, roads_kernel):
        result = roads.search(traversal=_korvane.Traversal(roads_kernel, ["a"], parallel=False))
        assert path_tuples(result) == ROADS_DFS

    def test_signature(self):
        assert _korvane.Graph.search.__text_signature__ == "($self, traversal)"
        assert _korvane.Graph.search.__doc__ is None
