"""Malformed input from outside: broken Arrow arrays, bytes that are not
UTF-8, stream producers that fail, and corrupt list-literal bytes. Each ends in
a clear exception (or a result), never in a crash."""

import json
import struct

import polars as pl
import pyarrow as pa
import pytest

from _korvane import Graph, Kernel, Traversal
from arrow_tables import edges_table, make_graph, nodes_table, single_batch
from c_stream import PythonReleases, PythonStream, set_child_null_count
from expect import raises_exactly
from native_support import budget, road_tables
from native_support import make_graph as road_graph

U64 = pa.uint64()


def out_of_bounds_strings(kind=pa.string()):
    """Two rows whose offsets 0, 1000000, 2 point far past the 2 data bytes."""
    offsets = pa.array([0, 1_000_000, 2], pa.int64() if kind == pa.large_string() else pa.int32())
    return pa.Array.from_buffers(kind, 2, [None, offsets.buffers()[1], pa.py_buffer(b"ab")])


def view_into_missing_buffer():
    """One string view of 20 bytes that names data buffer 5 of 1."""
    view = struct.pack("<i4sii", 20, b"xxxx", 5, 0)
    return pa.Array.from_buffers(pa.string_view(), 1, [None, pa.py_buffer(view), pa.py_buffer(b"x" * 40)])


BINARY_OF = {pa.string(): pa.binary(), pa.large_string(): pa.large_binary(), pa.string_view(): pa.binary_view()}


def strings_from_bytes(values, kind=pa.string()):
    """A string array holding exactly these bytes, UTF-8 or not."""
    binary = pa.array(values, BINARY_OF[kind])
    return pa.Array.from_buffers(kind, len(binary), binary.buffers())


OUT_OF_BOUNDS = "row 0 has offsets 0..1000000 outside the 2 data bytes"


class TestMalformedArrays:
    @pytest.mark.parametrize(
        "nodes, edges, message",
        [
            pytest.param(
                {"id": out_of_bounds_strings()},
                {"id": ["e"], "src": ["a"], "dest": ["a"]},
                f"validation failed for nodes table: 'id' holds invalid Arrow data: {OUT_OF_BOUNDS}",
                id="node id",
            ),
            pytest.param(
                {"id": ["a", "b"]},
                {"id": ["e", "f"], "src": out_of_bounds_strings(pa.large_string()), "dest": ["a", "b"]},
                f"validation failed for edges table: 'src' holds invalid Arrow data: {OUT_OF_BOUNDS}",
                id="large src",
            ),
            pytest.param(
                {"id": view_into_missing_buffer()},
                {"id": ["e"], "src": ["a"], "dest": ["a"]},
                "validation failed for nodes table: 'id' holds invalid Arrow data: "
                "row 0 views data buffer 5 but the array has 1 data buffers",
                id="string view id",
            ),
            pytest.param(
                {"id": ["a", "b"], "name": out_of_bounds_strings()},
                {"id": ["e"], "src": ["a"], "dest": ["b"]},
                f"validation failed for nodes table: 'name' holds invalid Arrow data: {OUT_OF_BOUNDS}",
                id="payload",
            ),
            pytest.param(
                {"id": ["a", "b"]},
                {
                    "id": ["e"],
                    "src": ["a"],
                    "dest": ["b"],
                    "tags": pa.StructArray.from_arrays(
                        [pa.ListArray.from_arrays(pa.array([0, 2], pa.int32()), out_of_bounds_strings())],
                        names=["labels"],
                    ),
                },
                "validation failed for edges table: 'tags' holds invalid Arrow data: "
                f'in field "labels": in the list values: {OUT_OF_BOUNDS}',
                id="nested payload",
            ),
        ],
    )
    def test_refused_before_any_read(self, nodes, edges, message):
        with raises_exactly(ValueError, message):
            Graph(pa.table(nodes), pa.table(edges))

    def test_null_count_that_hides_nulls(self):
        # A producer stating no nulls for a column whose bitmap has one: the
        # null row would be read as a value where the null count is trusted.
        edges = edges_table([(0, 1), (1, 0)]).to_batches()[0]
        edges = edges.set_column(1, "src", pa.array([0, None], U64))
        stream = PythonStream([edges], edit=lambda address: set_child_null_count(address, 1, 0))
        with raises_exactly(
            ValueError,
            "validation failed for edges table: 'src' holds invalid Arrow data: "
            "null count 0 disagrees with the 1 null rows of the validity bitmap",
        ):
            Graph(nodes_table([0, 1]), stream)


class TestBytesThatAreNotUtf8:
    """Offsets in bounds, bytes not UTF-8: the graph holds them as they are."""

    def test_ids_and_values_fail_only_when_made_python_str(self):
        nodes = pa.record_batch(
            {"id": strings_from_bytes([b"a\xff", b"b"]), "name": strings_from_bytes([b"\xe2\x82", b"ok"])}
        )
        edges = pa.record_batch(
            {
                "id": strings_from_bytes([b"e\xfe"]),
                "src": strings_from_bytes([b"b"]),
                "dest": strings_from_bytes([b"a\xff"]),
            }
        )
        graph = Graph(nodes, edges)
        assert graph.shortest_path("b", "b") == ["b"]
        with pytest.raises(UnicodeDecodeError):
            graph.bfs("b")
        kernel = Kernel(visit=pl.lit(True), next_state={"n": pl.col("dest.name")}, stop=pl.lit(True), initial_state={})
        [path] = graph.search(Traversal(kernel, ["b"])).paths
        for member in ("nodes", "edges", "state"):
            with pytest.raises(UnicodeDecodeError):
                getattr(path, member)
        kernel = Kernel(visit=pl.col("dest.name"), next_state={}, stop=pl.lit(True), initial_state={})
        with raises_exactly(RuntimeError, 'expected boolean expression, got Str("\\x{e2}\\x{82}")'):
            graph.search(Traversal(kernel, ["b"]))

    @pytest.mark.parametrize("kind", [pa.string(), pa.large_string(), pa.string_view()])
    def test_messages_escape_the_bytes(self, kind):
        nodes = pa.record_batch({"id": strings_from_bytes([b"\xff\x00", b"\xff\x00"], kind)})
        edges = single_batch(pa.table({name: pa.array([], kind) for name in ("id", "src", "dest")}))
        with raises_exactly(ValueError, 'duplicate node id "\\x{ff}\\0"'):
            Graph(nodes, edges)

    def test_type_text_with_bytes_that_are_not_utf8(self):
        # An Arrow field name is any byte string; the message shows it escaped.
        column = pa.StructArray.from_arrays([pa.array([1], pa.int64())], fields=[pa.field(b"a\xffb", pa.int64())])
        nodes = pa.record_batch([column], names=["id"])
        with raises_exactly(
            ValueError,
            "validation failed for nodes table: 'id' must be UInt64 or string (actual type: struct<a\\xffb: int64>)",
        ):
            Graph(nodes, single_batch(edges_table([])))


class TestFailingStreamProducer:
    NODES = pa.record_batch({"id": pa.array([0, 1], U64)})

    @pytest.mark.parametrize(
        "fail_at, error, message",
        [
            (0, b"producer failed", "producer failed"),
            (1, b"producer failed on its second batch", "producer failed on its second batch"),
            (0, None, "Arrow stream failed without a message (IOError)"),
        ],
    )
    def test_failure_raised_after_the_stream_is_released(self, fail_at, error, message):
        stream = PythonStream([self.NODES, self.NODES], fail_at=fail_at, error=error)
        with raises_exactly(ValueError, message):
            Graph(stream, edges_table([(0, 1)]))
        assert stream.released

    def test_working_producer(self):
        stream = PythonStream([self.NODES])
        graph = Graph(stream, PythonStream(edges_table([(0, 1)]).to_batches()))
        assert (graph.node_count, graph.edge_count, stream.released) == (2, 1, True)


class TestImportedBatchesReleasedBeforeRaising:
    """Batches whose release is Python code are released (not aborted on)
    when the call fails after importing them."""

    NODES = pa.record_batch({"id": pa.array([0, 1], U64)})
    EDGES = edges_table([(0, 1)]).to_batches()[0]

    @staticmethod
    def cases(releases):
        nodes = PythonStream([TestImportedBatchesReleasedBeforeRaising.NODES], edit=releases)
        twice = PythonStream([TestImportedBatchesReleasedBeforeRaising.NODES] * 2, edit=releases)
        edges = TestImportedBatchesReleasedBeforeRaising.EDGES
        return {
            "edges stream fails": ((nodes, PythonStream([edges], fail_at=0)), "producer failed"),
            "two node batches": ((twice, edges), "nodes must be a single Arrow record batch"),
            "two edge batches": ((nodes, pa.Table.from_batches([edges] * 2)), "edges must be a single Arrow record batch"),
            "edges not a table": ((nodes, 7), "Expected an object with dunder __arrow_c_stream__"),
        }

    @pytest.mark.parametrize("case", ["edges stream fails", "two node batches", "two edge batches", "edges not a table"])
    @pytest.mark.parametrize("method", ["Graph", "set_payloads"])
    def test_failures(self, method, case):
        releases = PythonReleases()
        arguments, message = self.cases(releases)[case]
        call = Graph if method == "Graph" else make_graph([0, 1], [(0, 1)]).set_payloads
        with raises_exactly(ValueError, message):
            call(*arguments)
        assert (releases.exported, releases.pending) == (len(arguments[0].batches), 0)


    def test_set_payloads_while_a_stream_is_open(self, tmp_path):
        graph = road_graph("arrow", tmp_path)
        stream = graph.search_kernel_batches("weighted_budget", budget(), ["a"])
        releases = PythonReleases()
        nodes, edges = road_tables()
        with raises_exactly(RuntimeError, "cannot replace payloads while a search stream is open"):
            graph.set_payloads(PythonStream(nodes.to_batches(), edit=releases),
                               PythonStream(edges.to_batches(), edit=releases))
        assert (releases.exported, releases.pending) == (2, 0)
        stream.close()


class TestListLiteralBytes:
    def test_metadata_length_one_byte_off(self):
        expression = json.loads(pl.lit([1, 2, 3]).meta.serialize(format="json"))
        stream = bytearray(expression["Literal"]["Scalar"]["List"])
        # Messages are 0xFFFFFFFF, an int32 metadata length and the metadata;
        # the record batch follows the schema message.
        (schema_length,) = struct.unpack_from("<i", stream, 4)
        batch_length_at = 8 + schema_length + 4
        (batch_length,) = struct.unpack_from("<i", stream, batch_length_at)
        struct.pack_into("<i", stream, batch_length_at, batch_length + 1)
        expression["Literal"]["Scalar"]["List"] = list(stream)
        with raises_exactly(
            ValueError,
            "invalid visit expression: invalid Polars Arrow IPC list literal batch: "
            "record batch buffers are not 8-byte aligned",
        ):
            Kernel(visit=json.dumps(expression), next_state={}, stop=pl.lit(True), initial_state={})
