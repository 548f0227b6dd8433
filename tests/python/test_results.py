"""The result classes SearchResult, SearchPath and SearchStats and the
conversion of values, states and IDs back to Python."""

import math

import polars as pl
import pyarrow as pa
import pytest

import _korvane
from search_support import ALWAYS, NEVER, STAT_NAMES, graph, kernel, run_in_thread, search, stats_dict

RESULT_CLASSES = [_korvane.SearchResult, _korvane.SearchPath, _korvane.SearchStats]


@pytest.fixture(scope="module")
def letters():
    """a -> b -> c with string IDs; every edge stops the path after a step."""
    return graph(["a", "b", "c"], [("a", "b"), ("b", "c")], edge_ids=["ab", "bc"])


@pytest.fixture
def two_paths(letters):
    stepping = kernel(
        next_state={"n": pl.col("state.n") + 1},
        stop=pl.col("dest.id") == "c",
        initial_state={"n": 0},
    )
    return search(letters, stepping, ["a", "b"], intermediate_states=True, parallel=False)


class TestClasses:
    @pytest.mark.parametrize("cls", RESULT_CLASSES)
    def test_not_constructible_from_python(self, cls):
        with pytest.raises(TypeError):
            cls()
        with pytest.raises(TypeError):
            cls.__new__(cls)

    @pytest.mark.parametrize("cls", RESULT_CLASSES)
    def test_names_and_module(self, cls):
        assert cls.__module__ == "_korvane"
        assert repr(cls) == f"<class '_korvane.{cls.__name__}'>"

    def test_stats_attributes_in_counter_order(self):
        assert [name for name in vars(_korvane.SearchStats) if not name.startswith("__")] == STAT_NAMES

    def test_path_and_result_members(self):
        assert [name for name in vars(_korvane.SearchPath) if not name.startswith("__")] == [
            "nodes",
            "edges",
            "state",
            "intermediate_states",
        ]
        assert [name for name in vars(_korvane.SearchResult) if not name.startswith("__")] == [
            "_take_paths",
            "paths",
            "stats",
        ]

    def test_take_paths_signature_and_docstring(self):
        method = _korvane.SearchResult._take_paths
        assert method.__text_signature__ == "($self)"
        assert method.__doc__ == "Consume the binding representation once at the high-level Python boundary."

    def test_attributes_are_read_only(self, two_paths):
        with pytest.raises(AttributeError):
            two_paths.paths = []
        with pytest.raises(AttributeError):
            two_paths.stats.start_nodes = 5
        with pytest.raises(AttributeError):
            two_paths.paths[0].nodes = []


class TestSearchResult:
    def test_paths_and_their_parts(self, two_paths):
        first, second = two_paths.paths
        assert (first.nodes, first.edges, first.state) == (["a", "b", "c"], ["ab", "bc"], {"n": 2})
        assert first.intermediate_states == [{"n": 0}, {"n": 1}, {"n": 2}]
        assert (second.nodes, second.edges, second.state) == (["b", "c"], ["bc"], {"n": 1})
        assert second.intermediate_states == [{"n": 0}, {"n": 1}]

    def test_every_access_builds_new_objects(self, two_paths):
        assert two_paths.paths is not two_paths.paths
        assert two_paths.stats is not two_paths.stats
        path = two_paths.paths[0]
        path.nodes.append("x")
        path.state["n"] = 99
        path.intermediate_states[0]["n"] = 99
        assert (path.nodes, path.state, path.intermediate_states[0]) == (["a", "b", "c"], {"n": 2}, {"n": 0})
        two_paths.paths.clear()
        assert len(two_paths.paths) == 2

    def test_take_paths_returns_tuples_once(self, two_paths):
        stats_before = stats_dict(two_paths.stats)
        assert two_paths._take_paths() == [
            (["a", "b", "c"], ["ab", "bc"], {"n": 2}, [{"n": 0}, {"n": 1}, {"n": 2}]),
            (["b", "c"], ["bc"], {"n": 1}, [{"n": 0}, {"n": 1}]),
        ]
        assert two_paths._take_paths() == []
        assert two_paths.paths == []
        assert stats_dict(two_paths.stats) == stats_before

    def test_take_paths_leaves_earlier_path_objects_intact(self, two_paths):
        kept = two_paths.paths
        two_paths._take_paths()
        assert [path.nodes for path in kept] == [["a", "b", "c"], ["b", "c"]]

    def test_take_paths_without_intermediate_states_has_none(self, letters):
        result = search(letters, kernel(), ["a"])
        assert result._take_paths() == [(["a", "b"], ["ab"], {}, None)]

    def test_take_paths_takes_no_arguments(self, two_paths):
        with pytest.raises(TypeError):
            two_paths._take_paths(1)
        assert len(two_paths.paths) == 2

    def test_no_paths(self, letters):
        result = search(letters, kernel(visit=NEVER), ["a"])
        assert result.paths == []
        assert result._take_paths() == []
        assert result.stats.evaluated_edges == 1

    def test_stats_are_plain_ints(self, two_paths):
        stats = two_paths.stats
        assert all(type(getattr(stats, name)) is int for name in STAT_NAMES)
        assert (stats.start_nodes, stats.stopped_paths, stats.max_depth) == (2, 2, 2)

    def test_results_are_usable_from_any_thread(self, two_paths):
        path = two_paths.paths[0]
        (nodes, taken, counted), error = run_in_thread(
            lambda: (path.nodes, two_paths._take_paths(), two_paths.stats.stopped_paths)
        )
        assert error is None
        assert nodes == ["a", "b", "c"]
        assert len(taken) == 2 and counted == 2
        assert two_paths.paths == []


class TestIds:
    def test_u64_ids_are_ints(self):
        numbers = graph([5, 2**64 - 1], [(5, 2**64 - 1)], edge_ids=[0])
        path = search(numbers, kernel(), [5]).paths[0]
        assert (path.nodes, path.edges) == ([5, 2**64 - 1], [0])
        assert all(type(node) is int for node in path.nodes)

    def test_string_ids_are_strs(self, letters):
        result = search(letters, kernel(), ["a"])
        assert (result.paths[0].nodes, result.paths[0].edges) == (["a", "b"], ["ab"])
        assert result._take_paths()[0][:2] == (["a", "b"], ["ab"])


def final_state(letters, initial_state, next_state=None):
    """The final state of the one-edge path a -> b of a kernel that always stops."""
    result = search(letters, kernel(next_state=next_state, initial_state=initial_state), ["a"], max_paths=1)
    return result.paths[0].state


class TestValues:
    @pytest.mark.parametrize(
        "value",
        [
            None,
            True,
            False,
            0,
            2**64 - 1,
            -(2**63),
            -1,
            2.5,
            -0.0,
            float("inf"),
            "",
            "naïve ✓",
            [],
            [1, [2, [None]]],
            {"x": 1, "y": "z"},
            [{"a": 1}, {"a": [True]}],
            {"outer": {"inner": []}},
        ],
    )
    def test_values_round_trip(self, letters, value):
        state = final_state(letters, {"v": value})
        assert state == {"v": value}
        assert type(state["v"]) is type(value)

    def test_nan_round_trips(self, letters):
        assert math.isnan(final_state(letters, {"v": float("nan")})["v"])

    def test_state_of_a_list_of_structs_is_a_list_of_dicts(self, letters):
        built = {"hops": [{"to": "b", "w": 1}, {"to": "c", "w": 2}]}
        assert final_state(letters, built) == built

    def test_struct_with_a_repeated_field_keeps_the_later_value(self):
        # Arrow struct columns may repeat a field name; the state takes the
        # struct as it is and the dict keeps the later field.
        repeated = pa.StructArray.from_arrays(
            [pa.array([1]), pa.array(["later"])], fields=[pa.field("x", pa.int64()), pa.field("x", pa.string())]
        )
        pair = graph(["a", "b"], [("a", "b")], edge_columns={"s": repeated})
        result = search(pair, kernel(next_state={"s": pl.col("edge.s")}), ["a"])
        assert result.paths[0].state == {"s": {"x": "later"}}
        assert result._take_paths()[0][2] == {"s": {"x": "later"}}

    def test_state_values_from_payload_columns(self, letters):
        state = final_state(letters, {"from": None, "via": None}, {"from": pl.col("src.id"), "via": pl.col("edge.id")})
        assert state == {"from": "a", "via": "ab"}


def test_search_result_survives_its_graph():
    result = search(graph(["p", "q"], [("p", "q")]), kernel(stop=ALWAYS), ["p"])
    assert result.paths[0].nodes == ["p", "q"]
