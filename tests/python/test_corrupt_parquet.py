"""Corrupt Parquet files through Graph.from_parquet, eager and lazy, and
through the payload reads of native searches on a lazy graph: each load ends
in a ValueError, each search in a RuntimeError, with a message that names
the file where the failure lies in the file; never a crash or a result built
from wrong values."""

import os
import random

import pyarrow as pa
import pyarrow.parquet as pq
import pytest

from _korvane import Graph
from arrow_tables import edges_table, nodes_table
from expect import raises_exactly
from native_support import budget, road_tables

U64 = pa.uint64()
ROWS = 200
MAGIC = (
    "Invalid: Parquet magic bytes not found in footer. "
    "Either the file is corrupted or this is not a parquet file."
)
CRC = "could not verify page integrity, CRC checksum verification failed for page_ordinal 0"


def ring(**payloads):
    """ROWS nodes 0..ROWS-1 in a ring of u64 edges, with edge payload columns."""
    nodes = nodes_table(list(range(ROWS)), U64)
    edges = edges_table([(row, (row + 1) % ROWS) for row in range(ROWS)], U64, **payloads)
    return nodes, edges


@pytest.fixture
def files(tmp_path):
    """Good nodes and edges files (plain encoded, uncompressed, with page
    checksums) and the bytes of the edges file."""
    nodes, edges = ring(weight=pa.array(range(ROWS), pa.int64()), label=pa.array([f"e{r}" for r in range(ROWS)]))
    nodes_path, edges_path = str(tmp_path / "nodes.parquet"), str(tmp_path / "edges.parquet")
    pq.write_table(nodes, nodes_path)
    pq.write_table(edges, edges_path, compression="none", use_dictionary=False, write_page_checksum=True)
    return nodes_path, edges_path


def rewrite(path, change):
    """Writes `change(bytes)` of the file at `path` to a sibling file; returns its path."""
    with open(path, "rb") as source:
        data = bytearray(source.read())
    bad = path.replace(".parquet", ".bad.parquet")
    with open(bad, "wb") as target:
        target.write(change(data))
    return bad


def flip_in_column(path, column):
    """Flips one bit near the end of the first data page of `column`."""
    chunk = pq.ParquetFile(path).metadata.row_group(0).column(column)
    end = chunk.data_page_offset + chunk.total_compressed_size

    def flip(data):
        data[end - 10] ^= 0x01
        return data

    return flip


def column_index(path, name):
    return pq.ParquetFile(path).schema_arrow.get_field_index(name)


def load_both(nodes_path, edges_path, eager, lazy):
    with raises_exactly(ValueError, eager):
        Graph.from_parquet(nodes_path, edges_path)
    with raises_exactly(ValueError, eager if lazy is None else lazy):
        Graph.from_parquet(nodes_path, edges_path, payloads="lazy")


class TestCorruptFiles:
    @pytest.mark.parametrize(
        "change, inner",
        [
            (lambda data: data[:-3], lambda data: MAGIC),
            (lambda data: data[: len(data) // 2], lambda data: MAGIC),
            (
                lambda data: data[:4] + data[-8:],
                lambda data: "Invalid: Parquet file size is 12 bytes, smaller than the size reported by "
                f"footer's ({int.from_bytes(data[-8:-4], 'little')}bytes)",
            ),
            (lambda data: b"", lambda data: "Invalid: Parquet file size is 0 bytes"),
            (lambda data: b"nodes,edges\n1,2\n" * 8, lambda data: MAGIC),
        ],
        ids=["truncated footer", "truncated file", "footer without data", "empty file", "not parquet"],
    )
    @pytest.mark.parametrize("which", ["nodes", "edges"])
    def test_unreadable_footer(self, files, change, inner, which):
        paths = dict(zip(["nodes", "edges"], files))
        with open(paths[which], "rb") as source:
            original = source.read()
        paths[which] = bad = rewrite(paths[which], change)
        message = f"failed to read parquet metadata from {bad}: {inner(original)}"
        load_both(paths["nodes"], paths["edges"], message, None)

    def test_data_cut_out_before_an_intact_footer(self, files):
        nodes_path, edges_path = files

        def cut(data):
            footer_start = len(data) - 8 - int.from_bytes(data[-8:-4], "little")
            return data[:4] + data[104:footer_start] + data[footer_start:]

        bad = rewrite(edges_path, cut)
        load_both(
            nodes_path,
            bad,
            f"failed to read parquet data from {bad}: Couldn't deserialize thrift: TProtocolException: Invalid data\n"
            "Deserializing page header failed.\n",
            None,
        )

    def test_flipped_bit_in_an_id_page(self, files):
        nodes_path, edges_path = files
        bad = rewrite(edges_path, flip_in_column(edges_path, column_index(edges_path, "dest")))
        load_both(nodes_path, bad, f"failed to read parquet data from {bad}: {CRC}", None)

    @pytest.mark.parametrize("column", ["weight", "label"])
    def test_flipped_bit_in_a_payload_page(self, files, column):
        nodes_path, edges_path = files
        bad = rewrite(edges_path, flip_in_column(edges_path, column_index(edges_path, column)))
        with raises_exactly(ValueError, f"failed to read parquet data from {bad}: {CRC}"):
            Graph.from_parquet(nodes_path, bad)
        # A topology-only load does not read the payload pages.
        assert Graph.from_parquet(nodes_path, bad, payloads="lazy").edge_count == ROWS

    def test_flipped_bits_never_crash(self, tmp_path):
        """Random bit flips and truncations of a compressed file with nested
        columns and several row groups: every load gives a graph or a
        ValueError."""
        nodes, edges = ring(
            weight=pa.array(range(ROWS), pa.int64()),
            tags=pa.array([[f"t{r}", "x"] for r in range(ROWS)]),
            info=pa.array([{"a": r, "b": str(r)} for r in range(ROWS)]),
        )
        nodes_path, edges_path = str(tmp_path / "nodes.parquet"), str(tmp_path / "edges.parquet")
        pq.write_table(nodes, nodes_path)
        pq.write_table(edges, edges_path, row_group_size=64)
        rng = random.Random(12)

        def mutate(data):
            if rng.random() < 0.2:
                return data[: rng.randrange(len(data))] + data[-8:]
            for _ in range(rng.randrange(1, 4)):
                data[rng.randrange(len(data))] ^= 1 << rng.randrange(8)
            return data

        for _ in range(150):
            bad = rewrite(edges_path, mutate)
            for payloads in ("eager", "lazy"):
                try:
                    Graph.from_parquet(nodes_path, bad, payloads=payloads)
                except ValueError:
                    pass


class TestColumnsOfAnotherType:
    def test_string_sources_in_a_u64_graph(self, tmp_path):
        nodes, _ = ring()
        edges = pa.table({
            "id": pa.array(range(2), U64),
            "src": pa.array(["0", "1"]),
            "dest": pa.array([1, 0], U64),
        })
        nodes_path, edges_path = str(tmp_path / "nodes.parquet"), str(tmp_path / "edges.parquet")
        pq.write_table(nodes, nodes_path)
        pq.write_table(edges, edges_path)
        load_both(
            nodes_path, edges_path, "validation failed for edges table: 'src' must use the same ID type as nodes.id", None
        )

    def test_signed_node_ids(self, tmp_path):
        nodes = pa.table({"id": pa.array(range(2), pa.int64())})
        edges = pa.table({"id": pa.array([0], U64), "src": pa.array([0], U64), "dest": pa.array([1], U64)})
        nodes_path, edges_path = str(tmp_path / "nodes.parquet"), str(tmp_path / "edges.parquet")
        pq.write_table(nodes, nodes_path)
        pq.write_table(edges, edges_path)
        load_both(
            nodes_path,
            edges_path,
            "validation failed for nodes table: 'id' must be UInt64 or string (actual type: int64)",
            None,
        )


class TestLazySearches:
    """A lazy graph reads its edges file again at each native search; the file
    is changed on disk after the load, with its modification time kept (as
    a change within one tick of a coarse file-system clock would leave it):
    a change its size or footer shows is refused as such, one they do not is
    caught by the page checksums."""

    @pytest.fixture
    def lazy(self, tmp_path):
        nodes, edges = road_tables()
        nodes_path, edges_path = str(tmp_path / "nodes.parquet"), str(tmp_path / "edges.parquet")
        pq.write_table(nodes, nodes_path)
        pq.write_table(edges, edges_path, compression="none", use_dictionary=False, write_page_checksum=True)
        with open(edges_path, "rb") as source:
            good = source.read()
        return Graph.from_parquet(nodes_path, edges_path, payloads="lazy"), edges_path, good

    @staticmethod
    def searches(graph):
        return {
            "search_kernel": lambda: graph.search_kernel("weighted_budget", budget(), ["a"]),
            "parallel": lambda: graph.search_kernel("weighted_budget", budget(), ["a", "b", "c"], parallel=True),
            "bfs": lambda: graph.search_kernel("weighted_budget", budget(), ["a"], strategy="bfs"),
            "stream": lambda: list(graph.search_kernel_batches("weighted_budget", budget(), ["a"], batch_size=1)),
        }

    @pytest.mark.parametrize(
        "change, message",
        [
            ("flip weight", "failed to read parquet data from {path}: " + CRC),
            ("truncate", "failed to read parquet metadata from {path}: " + MAGIC),
            ("not parquet", "failed to read parquet metadata from {path}: " + MAGIC),
            ("string weights", "parquet file {path} changed since the graph was loaded"),
        ],
    )
    def test_changed_edges_file(self, lazy, change, message):
        graph, edges_path, good = lazy
        loaded = os.stat(edges_path).st_mtime_ns
        if change == "flip weight":
            rewrite_in_place(edges_path, flip_in_column(edges_path, column_index(edges_path, "weight")))
        elif change == "truncate":
            rewrite_in_place(edges_path, lambda data: data[:-3])
        elif change == "not parquet":
            rewrite_in_place(edges_path, lambda data: b"not parquet at all" * 4)
        else:
            _, edges = road_tables()
            weights = pa.array(["1", "1", "1", None, "1", "5"])
            pq.write_table(edges.set_column(edges.schema.get_field_index("weight"), "weight", weights), edges_path)
        os.utime(edges_path, ns=(loaded, loaded))
        for name, search in self.searches(graph).items():
            with raises_exactly(RuntimeError, message.format(path=edges_path)):
                search()
        # The graph itself is unharmed: with the file restored, searches run.
        with open(edges_path, "wb") as target:
            target.write(good)
        os.utime(edges_path, ns=(loaded, loaded))
        assert len(graph.search_kernel("weighted_budget", budget(), ["a"]).paths) == 3


def rewrite_in_place(path, change):
    with open(path, "rb") as source:
        data = bytearray(source.read())
    with open(path, "wb") as target:
        target.write(change(data))
