"""Graph walks, reachability, shortest paths, components and degrees."""

import numpy as np
import pyarrow as pa
import pytest

import _korvane
from arrow_tables import make_graph
from expect import raises_exactly
from search_support import kernel

STR = pa.string()


@pytest.fixture(params=["dense", "sparse"])
def diamond(request):
    """Nodes 0..3, edges in row order 0->2, 0->1, 1->3, 2->3.

    "dense" has edge IDs 0..3 (IDs equal row positions); "sparse" has other
    edge IDs, so its node IDs go through the ID map.
    """
    edge_ids = None if request.param == "dense" else [40, 30, 20, 10]
    return make_graph([0, 1, 2, 3], [(0, 2), (0, 1), (1, 3), (2, 3)], edge_ids=edge_ids)


@pytest.fixture
def letters():
    return make_graph(["a", "b"], [("a", "b")], STR)


class TestOnIntegerIds:
    @pytest.mark.parametrize(
        "call, expected",
        [
            (lambda g: g.bfs(0), [0, 2, 1, 3]),
            (lambda g: g.dfs(0), [0, 2, 3, 1]),
            (lambda g: g.bfs(0, max_depth=1), [0, 2, 1]),
            (lambda g: g.bfs(0, 0), [0]),
            (lambda g: g.dfs(0, max_depth=0), [0]),
            (lambda g: g.dfs(start=0, max_depth=None), [0, 2, 3, 1]),
            (lambda g: g.reachable_nodes(3), [3]),
            (lambda g: g.reachable_nodes(start=1), [1, 3]),
            (lambda g: g.shortest_path(0, 3), [0, 2, 3]),
            (lambda g: g.shortest_path(source=2, target=2), [2]),
            (lambda g: g.shortest_path(3, 0), None),
            (lambda g: g.out_degrees(), [2, 1, 1, 0]),
            (lambda g: g.in_degrees(), [0, 1, 1, 2]),
            (lambda g: g.degrees(), [2, 2, 2, 2]),
            (lambda g: g.weakly_connected_components(), [[0, 2, 1, 3]]),
        ],
    )
    def test_diamond(self, diamond, call, expected):
        assert call(diamond) == expected

    def test_index_objects_are_ids_and_counts(self, diamond):
        assert diamond.bfs(np.uint64(0), max_depth=np.int64(1)) == [0, 2, 1]

    def test_node_ids_that_are_not_row_positions(self):
        graph = make_graph([10, 20, 30], [(30, 10), (10, 20)])
        assert graph.bfs(30) == [30, 10, 20]
        assert graph.dfs(30, 1) == [30, 10]
        assert graph.shortest_path(30, 20) == [30, 10, 20]
        assert graph.weakly_connected_components() == [[10, 20, 30]]

    def test_depth_limit_of_depth_first_walk_counts_first_arrival(self):
        graph = make_graph([0, 1, 2, 3], [(0, 1), (1, 2), (2, 3), (0, 2)])
        assert graph.dfs(0, 2) == [0, 1, 2]
        assert graph.bfs(0, 2) == [0, 1, 2, 3]

    def test_components_reach_through_incoming_edges(self):
        graph = make_graph([0, 1, 2, 3], [(3, 0), (1, 0)])
        assert graph.weakly_connected_components() == [[0, 1, 3], [2]]

    def test_isolated_node_is_its_own_component(self):
        graph = make_graph([0, 1, 2, 3, 4], [(0, 2), (0, 1), (1, 3), (2, 3)])
        assert graph.weakly_connected_components() == [[0, 2, 1, 3], [4]]

    def test_self_loop_and_parallel_edges(self):
        graph = make_graph([0, 1], [(0, 0), (0, 1), (0, 1)])
        assert graph.bfs(0) == [0, 1]
        assert graph.dfs(0) == [0, 1]
        assert graph.out_degrees() == [3, 0]
        assert graph.in_degrees() == [1, 2]
        assert graph.degrees() == [4, 2]

    def test_degrees_are_in_node_row_order(self):
        graph = make_graph([7, 3], [(7, 3)])
        assert graph.out_degrees() == [1, 0]
        assert graph.in_degrees() == [0, 1]

    def test_degree_lists_are_fresh(self, diamond):
        first = diamond.out_degrees()
        first.append(99)
        assert diamond.out_degrees() == [2, 1, 1, 0]
        assert diamond.out_degrees() is not diamond.out_degrees()


class TestOnStringIds:
    @pytest.mark.parametrize(
        "call, expected",
        [
            (lambda g: g.bfs("a"), ["a", "b"]),
            (lambda g: g.dfs("a", 0), ["a"]),
            (lambda g: g.reachable_nodes("b"), ["b"]),
            (lambda g: g.shortest_path("a", "a"), ["a"]),
            (lambda g: g.shortest_path("a", "b"), ["a", "b"]),
            (lambda g: g.shortest_path("b", "a"), None),
            (lambda g: g.weakly_connected_components(), [["a", "b"]]),
            (lambda g: g.degrees(), [1, 1]),
        ],
    )
    def test_letters(self, letters, call, expected):
        assert call(letters) == expected

    def test_str_subclass_is_an_id(self, letters):
        class Name(str):
            pass

        assert letters.bfs(Name("a")) == ["a", "b"]


class TestEmptyGraph:
    @pytest.mark.parametrize("id_type", [pa.uint64(), STR])
    def test_components_and_degrees_are_empty(self, id_type):
        graph = make_graph([], [], id_type)
        assert graph.weakly_connected_components() == []
        assert graph.out_degrees() == []
        assert graph.in_degrees() == []
        assert graph.degrees() == []

    def test_no_start_node(self):
        with raises_exactly(ValueError, "node id 0 is not present in the graph"):
            make_graph([], []).bfs(0)


class TestUnknownIds:
    @pytest.mark.parametrize(
        "call, message",
        [
            (lambda g: g.bfs(4), "node id 4 is not present in the graph"),
            (lambda g: g.dfs(2**64 - 1), "node id 18446744073709551615 is not present in the graph"),
            (lambda g: g.reachable_nodes(9), "node id 9 is not present in the graph"),
            (lambda g: g.bfs("0"), 'node id "0" is not present in the graph'),
            (lambda g: g.shortest_path(0, 99), "node id 99 is not present in the graph"),
            (lambda g: g.shortest_path(98, 99), "node id 98 is not present in the graph"),
            (lambda g: g.shortest_path(0, "3"), 'node id "3" is not present in the graph'),
        ],
    )
    def test_on_integer_graph(self, diamond, call, message):
        with raises_exactly(ValueError, message):
            call(diamond)

    @pytest.mark.parametrize(
        "call, message",
        [
            (lambda g: g.bfs(5), "node id 5 is not present in the graph"),
            (lambda g: g.dfs(0), "node id 0 is not present in the graph"),
            (lambda g: g.reachable_nodes("z"), 'node id "z" is not present in the graph'),
            (lambda g: g.shortest_path("a", 'x"y'), 'node id "x\\"y" is not present in the graph'),
            (lambda g: g.shortest_path(1, 2), "node id 1 is not present in the graph"),
        ],
    )
    def test_on_string_graph(self, letters, call, message):
        with raises_exactly(ValueError, message):
            call(letters)


class TestArgumentErrors:
    @pytest.mark.parametrize(
        "call, kind, message",
        [
            (lambda g: g.bfs(-1), TypeError, "argument 'start': graph IDs must be int or str"),
            (lambda g: g.dfs(1.5), TypeError, "argument 'start': graph IDs must be int or str"),
            (lambda g: g.reachable_nodes(2**64), TypeError, "argument 'start': graph IDs must be int or str"),
            (lambda g: g.bfs(b"a"), TypeError, "argument 'start': graph IDs must be int or str"),
            (lambda g: g.shortest_path(None, 0), TypeError, "argument 'source': graph IDs must be int or str"),
            (lambda g: g.shortest_path(0, [1]), TypeError, "argument 'target': graph IDs must be int or str"),
            (lambda g: g.shortest_path(-1, 1.5), TypeError, "argument 'source': graph IDs must be int or str"),
            (lambda g: g.bfs(0, max_depth=-1), OverflowError, "can't convert negative int to unsigned"),
            (lambda g: g.dfs(0, 2**64), OverflowError, "int too big to convert"),
            (
                lambda g: g.bfs(0, max_depth=1.5),
                TypeError,
                "argument 'max_depth': 'float' object cannot be interpreted as an integer",
            ),
            (lambda g: g.bfs(99, max_depth="2"), TypeError,
             "argument 'max_depth': 'str' object cannot be interpreted as an integer"),
            (lambda g: g.bfs(1.5, max_depth=-1), TypeError, "argument 'start': graph IDs must be int or str"),
            (lambda g: g.bfs(), TypeError, "bfs() missing required argument 'start' (pos 1)"),
            (lambda g: g.dfs(0, 1, 2), TypeError, "dfs() takes at most 2 arguments (3 given)"),
            (lambda g: g.bfs(0, depth=1), TypeError, "bfs() got an unexpected keyword argument 'depth'"),
            (lambda g: g.shortest_path(0), TypeError, "shortest_path() missing required argument 'target' (pos 2)"),
            (lambda g: g.reachable_nodes(0, 1), TypeError, "reachable_nodes() takes at most 1 argument (2 given)"),
            (lambda g: g.degrees(0), TypeError, "degrees() takes no arguments (1 given)"),
            (lambda g: g.out_degrees(x=0), TypeError, "out_degrees() got an unexpected keyword argument 'x'"),
            (
                lambda g: g.weakly_connected_components(1),
                TypeError,
                "weakly_connected_components() takes no arguments (1 given)",
            ),
        ],
    )
    def test_argument_errors(self, diamond, call, kind, message):
        with raises_exactly(kind, message):
            call(diamond)

    def test_id_type_error_keeps_the_original_as_cause(self, diamond):
        with pytest.raises(TypeError) as caught:
            diamond.bfs(1.5)
        assert str(caught.value.__cause__) == "graph IDs must be int or str"


class IndexHook:
    """An ID whose own __index__ returns `outcome`, or raises it when it is an exception."""

    def __init__(self, outcome):
        self.outcome = outcome

    def __index__(self):
        if isinstance(self.outcome, BaseException):
            raise self.outcome
        return self.outcome


# Every place that reads a node ID, with the argument its TypeError names.
ID_READS = {
    "bfs": (lambda g, node: g.bfs(node), "start"),
    "shortest_path source": (lambda g, node: g.shortest_path(node, 0), "source"),
    "shortest_path target": (lambda g, node: g.shortest_path(0, node), "target"),
    "Traversal": (lambda g, node: _korvane.Traversal(kernel(), [0, node]), "start_nodes"),
    "search_kernel": (lambda g, node: g.search_kernel("weighted_budget", {}, [0, node]), "start_nodes"),
    "search_kernel_batches": (lambda g, node: g.search_kernel_batches("weighted_budget", {}, (node,)), "start_nodes"),
}


@pytest.mark.parametrize("read, argument", ID_READS.values(), ids=ID_READS.keys())
class TestIdConversion:
    @pytest.mark.parametrize("error", [KeyboardInterrupt, MemoryError, ValueError, OverflowError])
    def test_exceptions_of_an_ids_own_index_pass_unchanged(self, letters, read, argument, error):
        raised_by_hook = error("from the hook")
        with pytest.raises(error) as raised:
            read(letters, IndexHook(raised_by_hook))
        assert raised.value is raised_by_hook

    @pytest.mark.parametrize(
        "node",
        [
            -1,
            2**64,
            1.5,
            # The integer that __index__ returns is out of range ...
            IndexHook(-1),
            IndexHook(2**64),
            # ... or the hook has no integer (its TypeError means "no __index__").
            IndexHook(TypeError("no integer")),
            # A str that cannot be encoded as UTF-8.
            "\ud800",
        ],
    )
    def test_neither_int_nor_str(self, letters, read, argument, node):
        with raises_exactly(TypeError, f"argument '{argument}': graph IDs must be int or str"):
            read(letters, node)
