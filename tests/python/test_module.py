"""The _korvane module: its names, its function and its classes' shape."""

import inspect
import os
import pydoc

import pytest

import _korvane


def test_module_adds_its_names_in_order():
    added = [name for name in vars(_korvane) if not name.startswith("__")]
    assert added == [
        "Graph",
        "Kernel",
        "Traversal",
        "SearchResult",
        "SearchStream",
        "SearchStats",
        "SearchPath",
        "worker_thread_count",
    ]


def test_module_docstring_describes_the_extension():
    doc = _korvane.__doc__
    assert "korvane" in doc
    assert "weighted_budget" in doc
    assert "_korvane" in pydoc.render_doc(_korvane)


class TestWorkerThreadCount:
    def test_reports_the_pool_size(self):
        count = _korvane.worker_thread_count()
        assert type(count) is int
        assert 1 <= count <= (os.cpu_count() or 1)
        assert _korvane.worker_thread_count() == count

    def test_takes_no_arguments(self):
        with pytest.raises(TypeError, match=r"worker_thread_count\(\) takes no arguments"):
            _korvane.worker_thread_count(1)

    def test_signature_and_no_docstring(self):
        assert _korvane.worker_thread_count.__text_signature__ == "()"
        assert _korvane.worker_thread_count.__doc__ is None
        assert _korvane.worker_thread_count.__module__ == "_korvane"


class TestGraphClass:
    def test_names(self):
        graph_type = _korvane.Graph
        assert graph_type.__name__ == "Graph"
        assert graph_type.__qualname__ == "Graph"
        assert graph_type.__module__ == "_korvane"
        assert repr(graph_type) == "<class '_korvane.Graph'>"

    def test_text_signature_and_no_docstring(self):
        assert _korvane.Graph.__text_signature__ == "(nodes, edges)"
        assert not _korvane.Graph.__doc__
        assert str(inspect.signature(_korvane.Graph)) == "(nodes, edges)"

    @pytest.mark.parametrize(
        "method, signature",
        [
            ("bfs", "($self, start, max_depth=None)"),
            ("dfs", "($self, start, max_depth=None)"),
            ("reachable_nodes", "($self, start)"),
            ("shortest_path", "($self, source, target)"),
            ("out_degrees", "($self)"),
            ("in_degrees", "($self)"),
            ("degrees", "($self)"),
            ("weakly_connected_components", "($self)"),
        ],
    )
    def test_method_signatures(self, method, signature):
        function = getattr(_korvane.Graph, method)
        assert function.__text_signature__ == signature
        assert function.__doc__ is None

    def test_not_subclassable_and_class_is_immutable(self):
        with pytest.raises(TypeError):
            type("Sub", (_korvane.Graph,), {})
        with pytest.raises(TypeError):
            _korvane.Graph.extra = 1

    def test_method_on_wrong_receiver_raises_type_error(self):
        with pytest.raises(TypeError):
            _korvane.Graph.bfs(5, 0)
        with pytest.raises(TypeError):
            _korvane.Graph.node_count.__get__(5)

