"""Graph(nodes, edges): construction from Arrow tables, counts and errors."""

import polars as pl
import pyarrow as pa
import pytest

from _korvane import Graph
from arrow_tables import edges_table, nodes_table, single_batch
from expect import raises_exactly
from search_support import kernel, search

U64 = pa.uint64()
STR = pa.string()


class TestConstruction:
    def test_pyarrow_tables(self):
        graph = Graph(nodes_table([0, 1, 2]), edges_table([(0, 1), (1, 2)]))
        assert (graph.node_count, graph.edge_count) == (3, 2)
        assert type(graph.node_count) is int

    def test_keyword_arguments(self):
        graph = Graph(edges=edges_table([(5, 6)]), nodes=nodes_table([5, 6, 7]))
        assert (graph.node_count, graph.edge_count) == (3, 1)

    def test_record_batches_and_readers(self):
        nodes = pa.record_batch({"id": pa.array([0, 1], U64)})
        graph = Graph(nodes, single_batch(edges_table([(1, 0)])))
        assert (graph.node_count, graph.edge_count) == (2, 1)

    def test_polars_data_frames(self):
        nodes = pl.DataFrame({"id": ["a", "b", "c"], "weight": [1.0, 2.0, 3.0]})
        edges = pl.DataFrame({"id": ["x"], "src": ["a"], "dest": ["c"], "type": ["road"]})
        graph = Graph(nodes, edges)
        assert (graph.node_count, graph.edge_count) == (3, 1)
        assert graph.bfs("a") == ["a", "c"]

    @pytest.mark.parametrize("node_type", [pa.string(), pa.large_string(), pa.string_view()])
    @pytest.mark.parametrize("edge_type", [pa.string(), pa.large_string(), pa.string_view()])
    def test_string_id_types_mix(self, node_type, edge_type):
        nodes = nodes_table(["a", "b"], node_type, type=pa.array(["x", "y"], pa.large_string()))
        edges = pa.table(
            {
                "id": pa.array(["e"], edge_type),
                "src": pa.array(["a"], pa.large_string()),
                "dest": pa.array(["b"], pa.string_view()),
                "type": pa.array(["t"], pa.string_view()),
            }
        )
        graph = Graph(nodes, edges)
        assert graph.shortest_path("a", "b") == ["a", "b"]

    def test_zero_row_tables_of_one_batch(self):
        graph = Graph(single_batch(nodes_table([])), single_batch(edges_table([])))
        assert (graph.node_count, graph.edge_count) == (0, 0)
        assert graph.weakly_connected_components() == []

    def test_counts_follow_the_batches_not_the_ids(self):
        graph = Graph(nodes_table([7, 3, 100]), edges_table([(7, 3)] * 4, edge_ids=[9, 8, 7, 6]))
        assert (graph.node_count, graph.edge_count) == (3, 4)


class TestOneBatchRule:
    def two_batches(self, table):
        batch = table.to_batches()[0]
        return pa.RecordBatchReader.from_batches(table.schema, [batch, batch.slice(0, 0)])

    def test_empty_stream_is_refused(self):
        with raises_exactly(ValueError, "nodes must be a single Arrow record batch"):
            Graph(nodes_table([]), edges_table([]))

    def test_two_batches_are_refused_even_when_valid_together(self):
        nodes = nodes_table([0, 1])
        with raises_exactly(ValueError, "edges must be a single Arrow record batch"):
            Graph(nodes, self.two_batches(edges_table([(0, 1)])))

    def test_nodes_reported_first(self):
        with raises_exactly(ValueError, "nodes must be a single Arrow record batch"):
            Graph(self.two_batches(nodes_table([0])), self.two_batches(edges_table([(0, 0)])))

    def test_import_failures_come_before_the_batch_count(self):
        with raises_exactly(ValueError, "Expected an object with dunder __arrow_c_stream__"):
            Graph(self.two_batches(nodes_table([0])), [1, 2])


class ArrowStreamStandIn:
    """An object whose __arrow_c_stream__ does what the test asks."""

    def __init__(self, behaviour):
        self.behaviour = behaviour

    def __arrow_c_stream__(self, requested_schema=None):
        return self.behaviour()


def raise_(error):
    raise error


def failing_reader():
    schema = pa.schema([("id", U64)])

    def batches():
        yield pa.record_batch({"id": pa.array([1], U64)})
        raise RuntimeError("producer broke down")

    return pa.RecordBatchReader.from_batches(schema, batches())


class TestArgumentErrors:
    @pytest.mark.parametrize(
        "call, message",
        [
            (lambda n, e: Graph(), "Graph() missing required argument 'nodes' (pos 1)"),
            (lambda n, e: Graph(n), "Graph() missing required argument 'edges' (pos 2)"),
            (lambda n, e: Graph(n, e, n), "Graph() takes at most 2 arguments (3 given)"),
            (lambda n, e: Graph(n, e, colour=1), "Graph() got an unexpected keyword argument 'colour'"),
            (lambda n, e: Graph(n, nodes=n), "argument for Graph() given by name ('nodes') and position (1)"),
            (lambda n, e: Graph(n, **{"edges": e, "1": 2}), "Graph() got an unexpected keyword argument '1'"),
        ],
    )
    def test_argument_list_errors(self, call, message):
        with raises_exactly(TypeError, message):
            call(nodes_table([0]), edges_table([]))

    @pytest.mark.parametrize("bad", [None, 5, "nodes", pa.array([1], U64)])
    def test_objects_without_the_stream_dunder(self, bad):
        with raises_exactly(ValueError, "Expected an object with dunder __arrow_c_stream__"):
            Graph(bad, edges_table([]))

    @pytest.mark.parametrize(
        "behaviour, kind, message",
        [
            (lambda: raise_(TypeError("no stream today")), TypeError, "argument 'edges': no stream today"),
            (lambda: 42, TypeError, "argument 'edges': 'int' object cannot be converted to 'PyCapsule'"),
            (lambda: raise_(KeyError("k")), KeyError, "'k'"),
            (
                lambda: pa.array([1], U64).__arrow_c_array__()[0],
                ValueError,
                "Expected name 'arrow_array_stream' in PyCapsule, instead got 'arrow_schema'",
            ),
        ],
    )
    def test_conversion_failures(self, behaviour, kind, message):
        with raises_exactly(kind, message) as caught:
            Graph(nodes_table([0]), ArrowStreamStandIn(behaviour))
        if kind is TypeError:
            assert isinstance(caught.value.__cause__, TypeError)

    def test_a_type_object_with_the_dunder_is_a_type_error_of_its_argument(self):
        with pytest.raises(TypeError, match=r"^argument 'nodes': "):
            Graph(pa.Table, edges_table([]))

    def test_broken_stream_reports_the_import_failure(self):
        with pytest.raises(ValueError, match="producer broke down"):
            Graph(failing_reader(), edges_table([]))

    def test_consumed_reader_yields_no_batch(self):
        reader = single_batch(nodes_table([0]))
        Graph(reader, single_batch(edges_table([])))
        with raises_exactly(ValueError, "nodes must be a single Arrow record batch"):
            Graph(reader, single_batch(edges_table([])))


def column(values, kind):
    return pa.array(values, kind)


def edges_of(ids, srcs, dests, kind=U64, **extra):
    return pa.table({"id": column(ids, kind), "src": column(srcs, kind), "dest": column(dests, kind), **extra})


VALIDATION_CASES = [
    pytest.param(
        nodes_table([0], type=pa.array([1], pa.int32())),
        edges_table([]),
        "validation failed for nodes table: 'type' must be a string when present",
        id="nodes type not a string",
    ),
    pytest.param(
        pa.table({"name": ["x"]}),
        edges_table([], type=pa.array([], pa.int32())),
        "validation failed for edges table: 'type' must be a string when present",
        id="edges type checked before any id",
    ),
    pytest.param(
        pa.table({"name": ["x"]}),
        edges_table([]),
        "validation failed for nodes table: Missing the 'id' column",
        id="nodes without id",
    ),
    pytest.param(
        nodes_table([0], pa.int64()),
        edges_table([]),
        "validation failed for nodes table: 'id' must be UInt64 or string (actual type: int64)",
        id="nodes id int64",
    ),
    pytest.param(
        nodes_table([0.5], pa.float64()),
        edges_table([]),
        "validation failed for nodes table: 'id' must be UInt64 or string (actual type: double)",
        id="nodes id double",
    ),
    pytest.param(
        nodes_table([0]),
        pa.table({"src": column([0], U64), "dest": column([0], U64)}),
        "validation failed for edges table: Missing the 'id' column",
        id="edges without id",
    ),
    pytest.param(
        nodes_table([0]),
        pa.table({"id": column([0], U64), "dest": column([0], U64)}),
        "validation failed for edges table: Missing the 'src' column",
        id="edges without src",
    ),
    pytest.param(
        nodes_table([0]),
        pa.table({"id": column([0], U64), "src": column([0], U64)}),
        "validation failed for edges table: Missing the 'dest' column",
        id="edges without dest",
    ),
    pytest.param(
        nodes_table([0]),
        edges_of([0], [0], [0], pa.int32()),
        "validation failed for edges table: 'id' must be UInt64 or string (actual type: int32)",
        id="edges id int32",
    ),
    pytest.param(
        nodes_table([0]),
        pa.table({"id": column(["e"], STR), "src": column([0], U64), "dest": column([0], U64)}),
        "validation failed for edges table: 'id' must use the same ID type as nodes.id",
        id="edges id of the other kind",
    ),
    pytest.param(
        nodes_table([0]),
        pa.table({"id": column([0], U64), "src": column(["0"], STR), "dest": column([0], U64)}),
        "validation failed for edges table: 'src' must use the same ID type as nodes.id",
        id="edges src of the other kind",
    ),
    pytest.param(
        nodes_table(["a"], STR),
        pa.table({"id": column(["e"], STR), "src": column(["a"], STR), "dest": column([0], U64)}),
        "validation failed for edges table: 'dest' must use the same ID type as nodes.id",
        id="edges dest of the other kind",
    ),
    pytest.param(
        nodes_table([0, None]),
        edges_table([]),
        "nodes row 1 has null id",
        id="null node id",
    ),
    pytest.param(
        nodes_table([0]),
        edges_of([0, None], [0, 0], [0, 0]),
        "edges row 1 has null id",
        id="null edge id",
    ),
    pytest.param(
        nodes_table([0]),
        edges_of([0, 0], [0, None], [0, 0]),
        "edges row 1 has null src",
        id="null src before duplicate edge id",
    ),
    pytest.param(
        nodes_table(["a"], STR),
        edges_of(["e"], ["a"], [None], STR),
        "edges row 0 has null dest",
        id="null dest",
    ),
    pytest.param(
        nodes_table([7, 8, 7]),
        edges_table([]),
        "duplicate node id 7",
        id="duplicate node id",
    ),
    pytest.param(
        nodes_table(['say "hi"', 'say "hi"'], STR),
        edges_table([], STR),
        'duplicate node id "say \\"hi\\""',
        id="duplicate string node id quoted and escaped",
    ),
    pytest.param(
        nodes_table([0]),
        edges_of([4, 4], [0, 9], [0, 0]),
        "duplicate edge id 4",
        id="duplicate edge id before missing src",
    ),
    pytest.param(
        nodes_table(["a"], STR),
        edges_of(["e", "e"], ["a", "a"], ["a", "a"], STR),
        'duplicate edge id "e"',
        id="duplicate string edge id",
    ),
    pytest.param(
        nodes_table([0]),
        edges_of([0, 1], [0, 9], [0, 12]),
        "edge row 1 references missing src 9",
        id="missing src before missing dest",
    ),
    pytest.param(
        nodes_table([0, 1, 2, 3]),
        edges_of([0, 1, 2, 3], [0, 1, 2, 3], [1, 2, 3, 12]),
        "edge row 3 references missing dest 12",
        id="missing dest",
    ),
    pytest.param(
        nodes_table(["a"], STR),
        edges_of(["e"], ["a"], ["zz"], STR),
        'edge row 0 references missing dest "zz"',
        id="missing string dest quoted",
    ),
]


@pytest.mark.parametrize("nodes, edges, message", VALIDATION_CASES)
def test_validation_failures_raise_value_error_with_full_chain(nodes, edges, message):
    with raises_exactly(ValueError, message):
        Graph(single_batch(nodes), single_batch(edges))


def unmix64(value):
    """The u64 key that MurmurHash3's 64-bit finaliser maps to `value`."""
    low64 = 2**64 - 1
    value ^= value >> 33
    value = value * pow(0xC4CEB9FE1A85EC53, -1, 2**64) & low64
    value ^= value >> 33
    value = value * pow(0xFF51AFD7ED558CCD, -1, 2**64) & low64
    return value ^ (value >> 33)


def test_edge_ids_crafted_to_collide_build_like_any_others():
    # Under the bare finaliser these IDs differ only above any table index
    # bits, so a table that hashed them without a per-process seed would put
    # them all on one probe chain. Enough rows for the parallel check.
    ids = [unmix64((row + 1) << 32) for row in range(40_000)]
    graph = Graph(nodes_table([0]), edges_table([(0, 0)] * len(ids), edge_ids=ids))
    assert graph.edge_count == len(ids)
    paths = search(graph, kernel(), [0], max_visits_per_node=2, max_paths=3, parallel=False).paths
    assert [path.edges for path in paths] == [[ids[0]], [ids[1]], [ids[2]]]
    ids[-1] = ids[17]
    with raises_exactly(ValueError, f"duplicate edge id {ids[17]}"):
        Graph(nodes_table([0]), edges_table([(0, 0)] * len(ids), edge_ids=ids))
