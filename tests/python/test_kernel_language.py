"""The kernel language inside real searches: list states that grow along the
path, struct and string payload columns, list evaluation, the errors a user
gets for constructs outside the language and for failing expressions, and
the user guide's construct table (docs/kernels.md), which must compile and
stay the one the fixture script writes."""

import json
import pathlib
import re
import subprocess
import sys

import polars as pl
import pyarrow as pa
import pytest

import _korvane
from child_env import child_env
from search_support import ALWAYS, graph, kernel, path_tuples, search

ROOT = pathlib.Path(__file__).resolve().parents[2]

# Four places with a struct column (kind and score) and a string column:
#
#   a --e0--> b --e1--> c --e2--> a
#             b --e3--> d
INFO = pa.array(
    [
        {"kind": "start", "score": 1},
        {"kind": "hub", "score": 5},
        {"kind": "goal", "score": 7},
        None,
    ],
    pa.struct([("kind", pa.string()), ("score", pa.int64())]),
)
PLACES = dict(
    node_ids=["a", "b", "c", "d"],
    pairs=[("a", "b"), ("b", "c"), ("c", "a"), ("b", "d")],
    node_columns={
        "info": INFO,
        "name": ["alpha", "beta.1", "gamma", None],
        "tags": pa.array([[1, 2], [3], [], None], pa.list_(pa.int64())),
    },
    edge_columns={"w": pa.array([2, 3, 4, 1], pa.int64())},
)


KEEP = pl.element().is_not_null()


@pytest.fixture(scope="module")
def places():
    return graph(**PLACES)


def states(result, name):
    return [path.state[name] for path in result.paths]


class TestListStates:
    def test_a_path_list_grows_along_the_path_and_keeps_it_simple(self, places):
        walk = kernel(
            visit=~pl.col("state.path").list.contains(pl.col("dest.id")),
            next_state={"path": pl.col("state.path").list.concat(pl.col("dest.id"))},
            stop=pl.col("dest.id") == "d",
            initial_state={"path": ["a"]},
        )
        # A high visit cap leaves revisits to the kernel's own list test: the
        # edge from c back to a is rejected.
        result = search(places, walk, ["a"], max_visits_per_node=5, parallel=False)
        assert path_tuples(result) == [(["a", "b", "d"], ["e0", "e3"], {"path": ["a", "b", "d"]})]
        assert result.stats.rejected_edges == 1

    def test_list_aggregates_and_evaluation_in_next_state(self, places):
        summary = kernel(
            next_state={
                "weights": pl.col("state.weights").list.concat(pl.col("edge.w")),
                "total": pl.col("state.weights").list.concat(pl.col("edge.w")).list.sum(),
                "doubled": pl.col("dest.tags").list.eval(pl.element() * 2),
                "big": pl.col("state.weights").list.filter(pl.element() > 2),
                "any_big": pl.col("state.weights").list.eval(pl.element() > 2).list.any(),
                "unique": pl.col("state.weights").list.concat(pl.col("edge.w")).list.unique().list.len(),
            },
            stop=pl.col("dest.id") == "c",
            initial_state={"weights": [2]},
        )
        [path] = search(places, summary, ["a"], parallel=False).paths
        assert path.nodes == ["a", "b", "c"]
        assert path.state == {
            "any_big": False,
            "big": [],
            "doubled": [],
            "total": 7,
            "unique": 2,
            "weights": [2, 2, 3],
        }

    def test_the_element_filter_with_or_without_an_alias_filters_the_list(self):
        lists = graph([0, 1], [(0, 1)], node_columns={"xs": pa.array([[1, None, -5], [0, 7]], pa.list_(pa.int64()))})
        keep = pl.element().is_not_null()
        filters = {
            "plain": pl.col("src.xs").list.eval(pl.element().filter(keep)),
            "alias": pl.col("src.xs").list.eval(pl.element().filter(keep).alias("q")),
            "aliases": pl.col("src.xs").list.eval(pl.element().filter(keep).alias("q").alias("r")),
            "list_filter": pl.col("src.xs").list.filter(keep).alias("q"),
        }
        [path] = search(lists, kernel(next_state=filters), [0]).paths
        assert path.state == dict.fromkeys(filters, [1, -5])

    # An element filter filters the list being evaluated only as the whole
    # list.eval expression (aliases aside); inside a larger one Polars filters
    # first and goes on with the shorter list, which is refused rather than
    # applied inside each element.
    WHOLE_FILTERS = [
        lambda xs: xs.list.eval(pl.element().filter(KEEP)),
        lambda xs: xs.list.eval(pl.element().filter(KEEP).alias("q")),
        lambda xs: xs.list.filter(KEEP),
    ]
    # On a list of lists: a filter of each inner list.
    WHOLE_INNER_FILTERS = [
        lambda xs: xs.list.eval(pl.element().list.filter(KEEP)),
        lambda xs: xs.list.eval(pl.element().list.eval(pl.element().filter(KEEP))),
    ]
    FILTERS_WITHIN_MORE = [
        lambda xs: xs.list.eval(pl.element().filter(KEEP).list.len()),
        lambda xs: xs.list.eval(pl.element().filter(KEEP) * 2),
        lambda xs: xs.list.eval(pl.element().filter(KEEP) == 2),
        lambda xs: xs.list.eval(pl.element().filter(KEEP).is_null()),
        lambda xs: xs.list.eval(pl.element().filter(KEEP).list.first()),
        lambda xs: xs.list.eval(pl.element().filter(KEEP).cast(pl.String)),
        lambda xs: xs.list.eval(pl.element().filter(KEEP).alias("q") * 2),
        lambda xs: xs.list.filter(pl.element().filter(KEEP).is_null()),
    ]

    @pytest.mark.parametrize(
        "xs",
        [
            pa.array([[1, None, -5]], pa.list_(pa.int64())),
            pa.array([[[1, 2], [3, None], [], None, [4]]], pa.list_(pa.list_(pa.int64()))),
        ],
        ids=["flat", "nested"],
    )
    def test_an_element_filter_as_the_whole_list_eval_equals_polars(self, xs):
        lists = graph([0, 1], [(0, 1)], node_columns={"xs": pa.concat_arrays([xs, xs])})
        nested = pa.types.is_list(xs.type.value_type)
        whole = self.WHOLE_FILTERS + (self.WHOLE_INNER_FILTERS if nested else [])
        [path] = search(lists, kernel(next_state={str(i): f(pl.col("src.xs")) for i, f in enumerate(whole)}), [0]).paths
        frame = pl.DataFrame({"xs": pl.from_arrow(xs)})
        for index, shape in enumerate(whole):
            assert path.state[str(index)] == frame.select(shape(pl.col("xs"))).item().to_list()

    def test_an_element_filter_within_a_larger_list_eval_is_refused(self):
        refused = (
            "invalid next_state expression: unsupported Polars expression JSON: "
            '{"Filter":{"by":{"Function":{"function":{"Boolean":"IsNotNull"},"input":["Element"]}},"input":"Element"}}'
        )
        for shape in self.FILTERS_WITHIN_MORE:
            with pytest.raises(ValueError) as raised:
                kernel(next_state={"x": shape(pl.col("src.xs"))})
            assert str(raised.value) == refused

    def test_a_state_without_an_initial_value_reads_as_null(self, places):
        # state.cost starts as Null, Null + w is Null and Null <= 10 is Null:
        # every edge is rejected, without an error.
        forgetful = kernel(
            visit=pl.col("state.cost") + pl.col("edge.w") <= 10,
            next_state={"cost": pl.col("state.cost") + pl.col("edge.w")},
            stop=ALWAYS,
        )
        result = search(places, forgetful, ["a"])
        assert result.paths == []
        assert result.stats.rejected_edges == 1


class TestStructAndStringColumns:
    def test_struct_fields_steer_the_search_and_with_fields_builds_states(self, places):
        scored = kernel(
            visit=pl.col("dest.info").struct.field("score") > 2,
            next_state={
                "last": pl.col("dest.info").struct.with_fields(pl.col("edge.w").alias("w")),
                "kind": pl.col("dest.info").struct["kind"],
                "json": pl.col("dest.info").struct.json_encode(),
            },
            stop=pl.col("dest.info").struct.field("kind") == "goal",
        )
        [path] = search(places, scored, ["a"], parallel=False).paths
        assert path.nodes == ["a", "b", "c"]
        assert path.state == {
            "json": '{"kind":"goal","score":7}',
            "kind": "goal",
            "last": {"kind": "goal", "score": 7, "w": 3},
        }

    @pytest.mark.parametrize(
        "visit, reached",
        [
            (pl.col("dest.name").str.starts_with("b"), ["b"]),
            (pl.col("dest.name").str.ends_with("a"), ["a", "c"]),
            # Literal text: the dot is no wildcard.
            (pl.col("dest.name").str.contains("."), ["b"]),
            (pl.col("dest.name").str.contains("a.1"), ["b"]),
            (pl.col("dest.name").str.contains("e.a"), []),
            # A Null name is Null, which rejects.
            (pl.col("dest.name").str.contains(""), ["a", "b", "c"]),
        ],
    )
    def test_string_predicates_filter_edges(self, places, visit, reached):
        one_step = kernel(visit=visit, stop=ALWAYS)
        result = search(places, one_step, ["a", "b", "c"], parallel=False)
        assert sorted({path.nodes[-1] for path in result.paths}) == reached


class TestErrors:
    @pytest.mark.parametrize(
        "expression, message",
        [
            (
                pl.col("src.name").is_in(["a"]),
                'invalid visit expression: unsupported Polars function {"Boolean":{"IsIn":{"nulls_equal":false}}}',
            ),
            (
                pl.col("src.tags").list.diff(),
                'invalid visit expression: unsupported Polars list function {"Diff":{"n":1,"null_behavior":"Ignore"}}',
            ),
            (pl.col("src.tags").list.item(), "invalid visit expression: ListAgg must contain a Function"),
            # Aggregating or filtering an expression of the element is not
            # list.any() or list.filter() of the list itself.
            (
                pl.col("src.flags").list.agg((~pl.element()).any()),
                "invalid visit expression: unsupported ListAgg expression "
                '{"Function":{"function":{"Boolean":{"Any":{"ignore_nulls":true}}},'
                '"input":[{"Function":{"function":{"Boolean":"Not"},"input":["Element"]}}]}}',
            ),
            (
                pl.col("src.tags").list.eval((pl.element() * 2).filter(pl.element() > 1)),
                "invalid visit expression: unsupported Polars expression JSON: "
                '{"Filter":{"by":{"BinaryExpr":{"left":"Element","op":"Gt","right":{"Literal":{"Dyn":{"Int":1}}}}},'
                '"input":{"BinaryExpr":{"left":"Element","op":"Multiply","right":{"Literal":{"Dyn":{"Int":2}}}}}}}',
            ),
            # So is a filter of anything but the element, also under an
            # alias or outside list.eval: refused, not applied to the element.
            (
                pl.col("src.tags").list.eval(pl.element().list.reverse().filter(pl.element().is_not_null()).alias("q")),
                "invalid visit expression: unsupported Polars expression JSON: "
                '{"Filter":{"by":{"Function":{"function":{"Boolean":"IsNotNull"},"input":["Element"]}},'
                '"input":{"Function":{"function":{"ListExpr":"Reverse"},"input":["Element"]}}}}',
            ),
            (
                pl.col("src.tags").list.eval(pl.col("edge.xs").filter(pl.element() > 1).alias("q")),
                "invalid visit expression: unsupported Polars expression JSON: "
                '{"Filter":{"by":{"BinaryExpr":{"left":"Element","op":"Gt","right":{"Literal":{"Dyn":{"Int":1}}}}},'
                '"input":{"Column":"edge.xs"}}}',
            ),
            (
                pl.col("src.tags").filter(pl.col("edge.w") > 1).list.len() > 0,
                "invalid visit expression: unsupported Polars expression JSON: "
                '{"Filter":{"by":{"BinaryExpr":{"left":{"Column":"edge.w"},"op":"Gt","right":{"Literal":{"Dyn":{"Int":1}}}}},'
                '"input":{"Column":"src.tags"}}}',
            ),
            (
                pl.col("src.info").struct.with_fields(pl.field("score").alias("s")),
                'invalid visit expression: unsupported Polars expression JSON: {"Field":["score"]}',
            ),
        ],
    )
    def test_constructs_outside_the_language_fail_when_the_kernel_is_built(self, expression, message):
        with pytest.raises(ValueError) as raised:
            kernel(visit=expression)
        assert str(raised.value) == message

    @pytest.mark.parametrize(
        "visit, message",
        [
            (pl.col("src.tags").list.get(5) == 1, "list index 5 is out of bounds for length 2"),
            (pl.col("src.tags").list.len(), "expected boolean expression, got U64(2)"),
            (pl.col("src.name").str.starts_with(pl.col("src.tags")), "string operation expected strings, got List([I64(1), I64(2)])"),
            (pl.col("src.info").struct.field("kind").list.len() > 0, 'expected list, got Str("start")'),
            (pl.col("src.tags").list.sort().list.first() < "x", "cannot compare values"),
        ],
    )
    def test_failing_expressions_end_the_search(self, places, visit, message):
        with pytest.raises(RuntimeError) as raised:
            search(places, kernel(visit=visit), ["a"])
        assert str(raised.value) == message


TOO_DEEP = "value is nested deeper than 1000 levels"
NESTING_CHILD = pathlib.Path(__file__).resolve().parent / "nesting_child.py"


def nested(depth, bottom=None):
    """A state value `depth` levels deep: {"n": {"n": ... bottom}}."""
    value = bottom
    for _ in range(depth):
        value = {"n": value}
    return value


class TestNesting:
    """A state that nests one level per edge ends the search at the value
    model's depth limit, on every thread and whatever walks the state: each
    case runs in a child interpreter (nesting_child.py), so that a crash is a
    signal the test sees."""

    @pytest.mark.parametrize(
        "case, outcome",
        [
            ("eq", {"error": ["RuntimeError", TOO_DEEP]}),
            ("json", {"error": ["RuntimeError", TOO_DEEP]}),
            ("cast", {"error": ["RuntimeError", TOO_DEEP]}),
            ("long-chain", {"error": ["RuntimeError", TOO_DEEP]}),
            ("parallel", {"error": ["RuntimeError", TOO_DEEP]}),
            ("at-limit", {"paths": 1, "depth": 1000}),
            ("at-limit-parallel", {"paths": max(16, _korvane.worker_thread_count()), "depth": 1000}),
        ],
    )
    def test_a_state_nested_on_every_edge_stops_at_the_limit(self, case, outcome):
        child = subprocess.run(
            [sys.executable, str(NESTING_CHILD), case], capture_output=True, text=True, env=child_env(), timeout=300
        )
        assert child.returncode == 0, child.stderr
        assert json.loads(child.stdout) == outcome

    def test_a_state_a_hundred_levels_deep_is_kept_exactly(self):
        x = pl.col("state.x")
        deepening = kernel(
            visit=(x == x) & (x.struct.json_encode() != ""),
            next_state={"x": x.struct.with_fields(x.alias("n")), "tags": pl.concat_list([x, pl.col("state.tags")])},
            stop=pl.col("dest.id") == 99,
            initial_state={"x": {"n": 0}, "tags": []},
        )
        chain = graph(list(range(100)), [(node, node + 1) for node in range(99)])
        [path] = search(chain, deepening, [0]).paths
        assert path.state["x"] == nested(100, 0)
        assert path.state["tags"] == [nested(depth, 0) for depth in range(99, 0, -1)]

    def test_values_from_python_are_held_to_the_limit(self, places):
        assert search(places, kernel(initial_state={"x": nested(1000)}), ["a"]).paths[0].state["x"] == nested(1000)
        deep_list = []
        for _ in range(999):
            deep_list = [deep_list]
        for too_deep in (nested(1001), {"n": [deep_list]}):
            with pytest.raises(RecursionError) as raised:
                kernel(initial_state={"x": too_deep})
            assert str(raised.value) == TOO_DEEP


GUIDE = ROOT / "docs" / "kernels.md"


def guide_examples():
    """The examples of the guide's construct table, unescaped."""
    text = GUIDE.read_text(encoding="utf-8")
    table = text[text.index("<!-- constructs:") : text.index("<!-- end of constructs -->")]
    examples = []
    for line in table.splitlines()[3:]:
        cells = re.split(r"(?<!\\)\|", line)
        examples.append(cells[2].strip().strip("`").replace("\\|", "|"))
    return examples


class TestGuide:
    def test_the_construct_table_is_the_one_the_fixture_script_writes(self):
        checked = subprocess.run(
            [sys.executable, str(ROOT / "scripts" / "gen_polars_fixtures.py"), "--check"],
            capture_output=True,
            text=True,
        )
        assert checked.returncode == 0, checked.stderr

    @pytest.mark.parametrize("example", guide_examples())
    def test_every_example_in_the_guide_compiles(self, example):
        expression = eval(example, {"pl": pl})  # noqa: S307 - the guide's own examples
        _korvane.Kernel(ALWAYS, {"value": expression}, ALWAYS, {})
