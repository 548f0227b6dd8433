"""Graph.from_parquet (eager and lazy) and Graph.set_payloads."""

import json
import os
import pathlib
import random
import subprocess
import sys
import textwrap

import polars as pl
import pyarrow as pa
import pyarrow.parquet as pq
import pytest

import _korvane
from _korvane import Graph
from arrow_tables import edges_table, nodes_table, single_batch
from child_env import child_env
from expect import raises_exactly
from search_support import kernel, path_tuples, search

U64 = pa.uint64()
STR = pa.string()


def write(tmp_path, nodes, edges, node_group_rows=None, edge_group_rows=None):
    """Writes both tables to Parquet files in tmp_path; returns their paths as str."""
    nodes_path, edges_path = str(tmp_path / "nodes.parquet"), str(tmp_path / "edges.parquet")
    pq.write_table(nodes, nodes_path, row_group_size=node_group_rows)
    pq.write_table(edges, edges_path, row_group_size=edge_group_rows)
    return nodes_path, edges_path


def roads(id_type):
    """Four places with a kind, and four roads with a weight (string or u64 IDs)."""
    ids = ["a", "b", "c", "d"] if id_type == STR else [10, 11, 12, 13]
    a, b, c, d = ids
    nodes = nodes_table(ids, id_type, kind=pa.array(["home", "shop", "shop", "depot"]))
    edges = edges_table(
        [(a, b), (b, c), (a, c), (c, d)],
        id_type,
        edge_ids=["r0", "r1", "r2", "r3"] if id_type == STR else [0, 1, 2, 3],
        weight=pa.array([1, 5, 2, 1], pa.int64()),
    )
    return nodes, edges


# Follow roads lighter than 5 and stop at the depot, adding up the weights.
LIGHT_TO_DEPOT = dict(
    visit=pl.col("edge.weight") < 5,
    next_state={"total": pl.col("state.total") + pl.col("edge.weight")},
    stop=pl.col("dest.kind") == "depot",
    initial_state={"total": 0},
)


class TestLoading:
    @pytest.mark.parametrize("id_type", [STR, U64], ids=["str", "u64"])
    def test_eager_by_default_serves_every_payload_column(self, tmp_path, id_type):
        nodes, edges = roads(id_type)
        nodes_path, edges_path = write(tmp_path, nodes, edges)
        start = nodes.column("id")[0].as_py()
        expected = path_tuples(search(Graph(nodes, edges), kernel(**LIGHT_TO_DEPOT), [start]))
        for graph in (Graph.from_parquet(nodes_path, edges_path), Graph.from_parquet(nodes_path, edges_path, "eager")):
            assert (graph.node_count, graph.edge_count) == (4, 4)
            assert path_tuples(search(graph, kernel(**LIGHT_TO_DEPOT), [start])) == expected
        assert len(expected) == 1

    def test_path_like_paths_and_keywords(self, tmp_path):
        nodes_path, edges_path = write(tmp_path, *roads(STR))
        graph = Graph.from_parquet(edges=pathlib.Path(edges_path), nodes=pathlib.Path(nodes_path), payloads="lazy")
        assert graph.bfs("a") == ["a", "b", "c", "d"]

    def test_src_id_and_dest_id_are_preferred(self, tmp_path):
        nodes = nodes_table(["a", "b", "c"], STR)
        edges = pa.table(
            {
                "dest": ["a"],
                "dest_id": ["c"],
                "src": ["c"],
                "id": ["e"],
                "src_id": ["a"],
                "w": pa.array([3], pa.int64()),
            }
        )
        nodes_path, edges_path = write(tmp_path, nodes, edges)
        for payloads in ("eager", "lazy"):
            assert Graph.from_parquet(nodes_path, edges_path, payloads).shortest_path("a", "c") == ["a", "c"]
        # The chosen spellings became `src` and `dest`; only `w` is a payload column.
        graph = Graph.from_parquet(nodes_path, edges_path)
        result = search(graph, kernel(next_state={"w": pl.col("edge.w")}, initial_state={"w": 0}), ["a"])
        assert path_tuples(result) == [(["a", "c"], ["e"], {"w": 3})]
        for renamed in ("src_id", "dest_id"):
            with raises_exactly(RuntimeError, f'column "{renamed}" is missing'):
                search(graph, kernel(visit=pl.col(f"edge.{renamed}") == "c"), ["a"])

    def test_lazy_graph_has_topology_only_until_set_payloads(self, tmp_path):
        nodes, edges = roads(STR)
        graph = Graph.from_parquet(*write(tmp_path, nodes, edges), payloads="lazy")
        assert (graph.node_count, graph.edge_count) == (4, 4)
        assert graph.shortest_path("a", "d") == ["a", "c", "d"]
        with raises_exactly(RuntimeError, 'column "weight" is missing'):
            search(graph, kernel(**LIGHT_TO_DEPOT), ["a"])
        assert graph.set_payloads(nodes.select(["kind"]), edges.select(["weight"])) is None
        assert path_tuples(search(graph, kernel(**LIGHT_TO_DEPOT), ["a"])) == [
            (["a", "c", "d"], ["r2", "r3"], {"total": 3})
        ]

    @pytest.mark.parametrize("id_type", [STR, U64], ids=["str", "u64"])
    @pytest.mark.parametrize("payloads", ["eager", "lazy"])
    @pytest.mark.parametrize("node_rows", [0, 3], ids=["no nodes", "three nodes"])
    def test_files_without_rows(self, tmp_path, id_type, payloads, node_rows):
        ids = (["a", "b", "c"] if id_type == STR else [1, 2, 3])[:node_rows]
        nodes = nodes_table(ids, id_type, name=pa.array(["x"] * node_rows, STR))
        edges = edges_table([], id_type, weight=pa.array([], pa.float64()))
        graph = Graph.from_parquet(*write(tmp_path, nodes, edges), payloads=payloads)
        assert (graph.node_count, graph.edge_count) == (node_rows, 0)
        assert graph.weakly_connected_components() == [[node] for node in ids]


class TestLoadErrors:
    def test_payload_mode_is_checked_before_any_file(self, tmp_path):
        missing = str(tmp_path / "missing.parquet")
        with raises_exactly(ValueError, "payloads must be 'eager' or 'lazy', got \"Lazy\""):
            Graph.from_parquet(missing, missing, "Lazy")
        with raises_exactly(ValueError, "payloads must be 'eager' or 'lazy', got \" lazy\""):
            Graph.from_parquet(missing, missing, payloads=" lazy")
        with raises_exactly(TypeError, "argument 'payloads': 'int' object cannot be converted to 'str'"):
            Graph.from_parquet(missing, missing, 1)

    @pytest.mark.parametrize(
        "call, message",
        [
            (
                lambda: Graph.from_parquet(5, "e"),
                "argument 'nodes': expected str, bytes or os.PathLike object, not int",
            ),
            (
                lambda: Graph.from_parquet("n", None),
                "argument 'edges': expected str, bytes or os.PathLike object, not NoneType",
            ),
            (lambda: Graph.from_parquet("n"), "from_parquet() missing required argument 'edges' (pos 2)"),
        ],
    )
    def test_argument_errors(self, call, message):
        with raises_exactly(TypeError, message):
            call()

    def test_file_and_table_errors(self, tmp_path):
        good_nodes, good_edges = write(tmp_path, *roads(U64))
        missing = str(tmp_path / "missing.parquet")

        def file(name, table):
            path = str(tmp_path / name)
            pq.write_table(table, path)
            return path

        no_id = file("no_id.parquet", pa.table({"name": ["x"]}))
        no_src = file("no_src.parquet", pa.table({"id": pa.array([0], U64)}))
        no_dest = file("no_dest.parquet", pa.table({"id": pa.array([0], U64), "src_id": pa.array([10], U64)}))
        string_edges = file("str_edges.parquet", edges_table([("a", "b")], STR))
        lookup = "Field named 'id' not found or not unique in the schema."
        cases = [
            ((missing, good_edges), f"failed to open {missing}: No such file or directory", None),
            ((good_nodes, missing), f"failed to open {missing}: No such file or directory", None),
            ((str(tmp_path), good_edges), f"failed to open {tmp_path}: Is a directory", None),
            ((no_id, good_edges), "validation failed for nodes table: Missing the 'id' column",
             f'missing parquet column "id": {lookup}'),
            ((good_nodes, no_src), "edges parquet must contain 'src_id' or 'src'", None),
            ((good_nodes, no_dest), "edges parquet must contain 'dest_id' or 'dest'", None),
            ((good_nodes, string_edges), "validation failed for edges table: 'id' must use the same ID type as nodes.id",
             None),
            ((good_nodes, file("dangling.parquet", edges_table([(10, 99)], U64))),
             "edge row 0 references missing dest 99", None),
        ]
        for paths, eager, lazy in cases:
            with raises_exactly(ValueError, eager):
                Graph.from_parquet(*paths)
            with raises_exactly(ValueError, lazy or eager):
                Graph.from_parquet(*paths, payloads="lazy")

    def test_a_file_that_is_not_parquet(self, tmp_path):
        text = tmp_path / "text.parquet"
        text.write_text("just text, no footer")
        with pytest.raises(ValueError, match="^failed to read parquet metadata from " + str(text) + ": "):
            Graph.from_parquet(str(text), str(text))

    def test_paths_that_are_not_regular_files(self, tmp_path):
        # Opening a FIFO would wait for a writer with the GIL held, so the
        # attempts run in a child interpreter that must end by itself.
        nodes, edges = write(tmp_path, *roads(STR))
        fifo = str(tmp_path / "fifo.parquet")
        os.mkfifo(fifo)
        child = textwrap.dedent(
            """
            import json, os, sys
            import _korvane
            nodes, edges, fifo = sys.argv[1:]
            outcomes = []
            def attempt(call):
                try:
                    call()
                    outcomes.append(None)
                except Exception as error:
                    outcomes.append([type(error).__name__, str(error)])
            for special in (fifo, "/dev/null"):
                attempt(lambda: _korvane.Graph.from_parquet(special, edges))
                attempt(lambda: _korvane.Graph.from_parquet(nodes, special, payloads="lazy"))
            # A lazy graph's file replaced by a FIFO before a search and
            # before a stream's first batch (which opens the files).
            lazy = _korvane.Graph.from_parquet(nodes, edges, payloads="lazy")
            params = {"weight_col": "weight", "budget": 10, "target": "d"}
            stream = lazy.search_kernel_batches("weighted_budget", params, ["a"])
            os.replace(fifo, edges)
            attempt(lambda: lazy.search_kernel("weighted_budget", params, ["a"]))
            attempt(lambda: next(stream))
            print(json.dumps(outcomes))
            """
        )
        run = subprocess.run(
            [sys.executable, "-c", child, nodes, edges, fifo], capture_output=True, text=True, timeout=60, env=child_env()
        )
        assert run.returncode == 0, run.stderr
        refused = [["ValueError", f"failed to open {path}: not a regular file"] for path in (fifo, fifo, "/dev/null", "/dev/null")]
        at_search = ["RuntimeError", f"failed to open {edges}: not a regular file"]
        assert json.loads(run.stdout) == refused + [at_search, at_search]


class TestSetPayloads:
    def test_signatures_and_docstring(self):
        assert Graph.from_parquet.__text_signature__ == '($cls, nodes, edges, payloads="eager")'
        assert Graph.set_payloads.__text_signature__ == "($self, nodes, edges)"
        assert Graph.set_payloads.__doc__ == (
            "Replaces the payload tables in place, reusing the existing topology.\n"
            "\n"
            "Used by lazy graphs to have column-projected payload batches before a search.\n"
            "This is only used for optimizations, for example in cases where nodes/edges contain many columns\n"
            "and we want to lazily pull their payloads to reduce memory strain.\n"
            "Each table must have one row per node/edge in internal-ID order."
        )

    def test_failures_leave_the_graph_unchanged(self):
        nodes, edges = roads(STR)
        graph = Graph(nodes, edges)
        two_batches = pa.Table.from_batches([nodes.to_batches()[0]] * 2)
        cases = [
            ((two_batches, edges), ValueError, "nodes must be a single Arrow record batch"),
            ((nodes, pa.table({"x": []})), ValueError, "edges must be a single Arrow record batch"),
            ((nodes.slice(0, 3), edges), ValueError, "projected nodes table has 3 rows but topology expects 4"),
            ((nodes, edges.slice(1)), ValueError, "projected edges table has 3 rows but topology expects 4"),
            ((nodes, 7), ValueError, "Expected an object with dunder __arrow_c_stream__"),
        ]
        expected = path_tuples(search(graph, kernel(**LIGHT_TO_DEPOT), ["a"]))
        for arguments, kind, message in cases:
            with raises_exactly(kind, message):
                graph.set_payloads(*arguments)
            assert path_tuples(search(graph, kernel(**LIGHT_TO_DEPOT), ["a"])) == expected

    def test_replaced_tables_serve_the_next_search_and_keep_the_topology(self):
        nodes, edges = roads(STR)
        graph = Graph(nodes, edges)
        heavier = edges.set_column(edges.schema.get_field_index("weight"), "weight", pa.array([9, 9, 4, 4]))
        graph.set_payloads(nodes=single_batch(nodes), edges=heavier)
        assert (graph.node_count, graph.edge_count) == (4, 4)
        assert path_tuples(search(graph, kernel(**LIGHT_TO_DEPOT), ["a"])) == [
            (["a", "c", "d"], ["r2", "r3"], {"total": 8})
        ]


def random_tables(rng, string_ids):
    node_count = rng.randint(1, 40)
    edge_count = rng.randint(0, 120)
    ids = [f"n{row}" for row in range(node_count)] if string_ids else rng.sample(range(1000), node_count)
    id_type = STR if string_ids else U64
    pairs = [(rng.choice(ids), rng.choice(ids)) for _ in range(edge_count)]
    nodes = nodes_table(ids, id_type, score=pa.array([rng.randint(0, 9) for _ in ids], pa.int64()))
    edges = edges_table(pairs, id_type, w=pa.array([rng.randint(0, 9) for _ in pairs], pa.int64()))
    return nodes, edges


def answers(graph, nodes):
    """Every algorithm's answer and a search's paths, for comparison."""
    ids = nodes.column("id").to_pylist()
    budget = kernel(
        visit=pl.col("state.total") + pl.col("edge.w") <= 12,
        next_state={"total": pl.col("state.total") + pl.col("edge.w")},
        stop=pl.col("dest.score") > 6,
        initial_state={"total": 0},
    )
    return (
        [graph.bfs(node, max_depth=3) for node in ids],
        [graph.dfs(node) for node in ids],
        [graph.reachable_nodes(node) for node in ids],
        [graph.shortest_path(ids[0], node) for node in ids],
        graph.weakly_connected_components(),
        (graph.out_degrees(), graph.in_degrees(), graph.degrees()),
        path_tuples(search(graph, budget, ids, max_depth=4, parallel=False)),
        path_tuples(search(graph, budget, ids, max_depth=4, strategy="bfs")),
    )


@pytest.mark.parametrize("seed", range(8))
def test_eager_parquet_graph_answers_like_the_table_graph(tmp_path, seed):
    rng = random.Random(seed)
    nodes, edges = random_tables(rng, string_ids=seed % 2 == 0)
    paths = write(tmp_path, nodes, edges, rng.randint(1, 9), rng.randint(1, 9))
    assert answers(Graph.from_parquet(*paths), nodes) == answers(Graph(nodes, edges), nodes)


def test_arrow_and_parquet_libraries_come_from_the_venv_pyarrow():
    """The module links libarrow and libparquet of the installed pyarrow, and no other copy."""
    module_dir = os.path.dirname(_korvane.__file__)
    script = f"import sys\nsys.path.insert(0, {module_dir!r})\nimport _korvane\nprint(open('/proc/self/maps').read())"
    maps = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, check=True).stdout
    libraries = {line.split()[-1] for line in maps.splitlines() if "/libarrow" in line or "/libparquet" in line}
    names = {os.path.basename(path).split(".so")[0] for path in libraries}
    assert {"libarrow", "libparquet"} <= names
    pyarrow_dir = subprocess.run(
        [sys.executable, "-c", "import os, pyarrow; print(os.path.dirname(pyarrow.__file__))"],
        capture_output=True,
        text=True,
        check=True,
    ).stdout.strip()
    assert {os.path.dirname(os.path.realpath(path)) for path in libraries} == {os.path.realpath(pyarrow_dir)}
    if not os.environ.get("KORVANE_MODULE_DIR"):  # a module from a build folder lies elsewhere
        assert module_dir == os.path.dirname(pyarrow_dir)
