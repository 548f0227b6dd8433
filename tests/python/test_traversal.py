"""The Traversal class: argument conversion, the strategy option, and the
thread binding of Kernel and Traversal objects."""

import gc
import inspect
import re
import sys

import numpy as np
import pytest

import _korvane
from search_support import graph, is_internal_error, kernel, path_tuples, run_in_thread

SIGNATURE = (
    '(kernel, start_nodes, max_depth=None, max_paths=None, strategy="dfs", parallel=True, '
    "intermediate_states=False, progress=False, max_visits_per_node=1)"
)


@pytest.fixture(scope="module")
def any_kernel():
    return kernel()


@pytest.fixture(scope="module")
def chain():
    return graph([0, 1, 2], [(0, 1), (1, 2)])


class TestConstruction:
    @pytest.mark.parametrize(
        "start_nodes",
        [[], (), [0, "a", 2**64 - 1], range(3), np.array([0, 1], dtype=np.uint64), (5,)],
    )
    def test_accepted_start_node_sequences(self, any_kernel, start_nodes):
        _korvane.Traversal(any_kernel, start_nodes)

    def test_empty_start_list_with_bfs(self, any_kernel, chain):
        traversal = _korvane.Traversal(any_kernel, [], strategy="bfs")
        result = chain.search(traversal)
        assert result.paths == []
        assert result.stats.start_nodes == 0

    def test_every_option_by_keyword(self, any_kernel, chain):
        traversal = _korvane.Traversal(
            kernel=any_kernel,
            start_nodes=[0],
            max_depth=5,
            max_paths=2**64 - 1,
            strategy="bfs",
            parallel=np.bool_(False),
            intermediate_states=True,
            progress=False,
            max_visits_per_node=3,
        )
        assert path_tuples(chain.search(traversal)) == [([0, 1], [0], {})]

    def test_zero_visit_cap_is_accepted_until_the_search(self, any_kernel):
        _korvane.Traversal(any_kernel, [0], max_visits_per_node=0)

    def test_text_signature_and_no_docstring(self):
        assert _korvane.Traversal.__text_signature__ == SIGNATURE
        assert str(inspect.signature(_korvane.Traversal)) == SIGNATURE.replace('"dfs"', "'dfs'")
        assert not _korvane.Traversal.__doc__
        assert [name for name in vars(_korvane.Traversal) if not name.startswith("__")] == []

    def test_keeps_working_after_its_kernel_is_deleted(self, chain):
        built = kernel()
        traversal = _korvane.Traversal(built, [0])
        del built
        gc.collect()
        assert path_tuples(chain.search(traversal)) == [([0, 1], [0], {})]


def construct(any_kernel, *args, **kwargs):
    return _korvane.Traversal(any_kernel, *args, **kwargs)


class TestFailures:
    @pytest.mark.parametrize(
        "args, kwargs, error, message",
        [
            (("abc",), {}, TypeError, r"^argument 'start_nodes': "),
            (({0, 1},), {}, TypeError, r"^argument 'start_nodes': 'set' object cannot be converted to 'Sequence'$"),
            ((iter([0]),), {}, TypeError, r"^argument 'start_nodes': "),
            ((5,), {}, TypeError, r"^argument 'start_nodes': "),
            (([0, 1.5],), {}, TypeError, r"^argument 'start_nodes': graph IDs must be int or str$"),
            (([-1],), {}, TypeError, r"^argument 'start_nodes': graph IDs must be int or str$"),
            (([2**64],), {}, TypeError, r"^argument 'start_nodes': graph IDs must be int or str$"),
            (([0],), {"max_depth": -1}, OverflowError, None),
            (([0],), {"max_paths": 2**64}, OverflowError, None),
            (([0],), {"max_visits_per_node": -1}, OverflowError, None),
            (([0],), {"max_depth": 1.0}, TypeError, r"^argument 'max_depth': "),
            (([0],), {"max_visits_per_node": None}, TypeError, r"^argument 'max_visits_per_node': "),
            (([0],), {"strategy": 5}, TypeError, r"^argument 'strategy': "),
            (([0],), {"parallel": 1}, TypeError, r"^argument 'parallel': "),
            (([0],), {"intermediate_states": None}, TypeError, r"^argument 'intermediate_states': "),
            (([0],), {"progress": "yes"}, TypeError, r"^argument 'progress': "),
            ((), {}, TypeError, r"missing required argument 'start_nodes'"),
            (([0],), {"depth": 1}, TypeError, r"unexpected keyword argument 'depth'"),
        ],
    )
    def test_argument_errors(self, any_kernel, args, kwargs, error, message):
        with pytest.raises(error, match=message) as raised:
            construct(any_kernel, *args, **kwargs)
        assert type(raised.value) is error

    def test_kernel_must_be_a_kernel(self):
        with pytest.raises(TypeError, match=r"^argument 'kernel': 'str' object cannot be converted to 'Kernel'$"):
            _korvane.Traversal("kernel", [0])

    @pytest.mark.parametrize("strategy", ["DFS", " dfs", "dfs ", "", "depth", 'b"fs\n'])
    def test_unknown_strategy(self, any_kernel, strategy):
        quoted = '"' + strategy.replace("\\", "\\\\").replace('"', '\\"').replace("\n", "\\n") + '"'
        with pytest.raises(ValueError) as raised:
            construct(any_kernel, [0], strategy=strategy)
        assert str(raised.value) == f"unknown traversal strategy {quoted}; expected 'dfs' or 'bfs'"

    @pytest.mark.parametrize(
        "args, kwargs, error, message",
        [
            # The kernel comes first ...
            (("not a kernel", "abc"), {"strategy": "x"}, TypeError, "argument 'kernel'"),
            # ... then start_nodes, before the counts ...
            ((None, [1.5]), {"max_depth": -1}, TypeError, "argument 'start_nodes'"),
            ((None, [0]), {"max_depth": -1, "parallel": 1}, OverflowError, None),
            # ... and every conversion before the strategy text is parsed.
            ((None, [0]), {"strategy": "x", "max_visits_per_node": "1"}, TypeError, "argument 'max_visits_per_node'"),
            ((None, [0]), {"strategy": "x", "progress": 0}, TypeError, "argument 'progress'"),
        ],
    )
    def test_conversion_order(self, any_kernel, args, kwargs, error, message):
        args = tuple(any_kernel if arg is None else arg for arg in args)
        with pytest.raises(error, match=message and re.escape(message)) as raised:
            _korvane.Traversal(*args, **kwargs)
        assert type(raised.value) is error

    @pytest.mark.parametrize(
        "length, error",
        [
            # Read as list() reads it: every exception of __len__ passes but
            # TypeError, which only means "no length" ...
            (ValueError("from __len__"), ValueError),
            (KeyboardInterrupt("from __len__"), KeyboardInterrupt),
            (OverflowError("from __len__"), OverflowError),
            (TypeError("from __len__"), None),
            # ... a negative length is a ValueError ...
            (-1, ValueError),
            # ... and one that no list could hold (list() raises for it too) a MemoryError.
            (sys.maxsize, MemoryError),
            # Any other length, a lie included, leaves it to the iteration.
            (2**40, None),
            (0, None),
        ],
    )
    def test_the_length_of_start_nodes(self, any_kernel, chain, length, error):
        class StartNodes:
            """The start nodes 0 and 1, with a __len__ that returns `length` or raises it."""

            def __len__(self):
                if isinstance(length, BaseException):
                    raise length
                return length

            def __getitem__(self, index):
                return (0, 1)[index]

        if error is None:
            result = chain.search(_korvane.Traversal(any_kernel, StartNodes()))
            assert path_tuples(result) == [([0, 1], [0], {}), ([1, 2], [1], {})]
            return
        for build in (
            lambda: _korvane.Traversal(any_kernel, StartNodes()),
            lambda: chain.search_kernel_batches("weighted_budget", {}, StartNodes()),
        ):
            with pytest.raises(error) as raised:
                build()
            assert type(raised.value) is error
            if isinstance(length, BaseException):
                assert raised.value is length


class TestThreadBinding:
    def test_kernel_passed_to_traversal_on_another_thread(self, any_kernel):
        _, error = run_in_thread(lambda: _korvane.Traversal(any_kernel, [0]))
        assert is_internal_error(error, "korvane::python::PyKernel is unsendable, but sent to another thread")

    def test_traversal_passed_to_search_on_another_thread(self, any_kernel):
        traversal = _korvane.Traversal(any_kernel, [0])

        def search_elsewhere():
            return graph([0, 1], [(0, 1)]).search(traversal)

        _, error = run_in_thread(search_elsewhere)
        assert is_internal_error(error, "korvane::python::PyTraversal is unsendable, but sent to another thread")

    def test_graph_is_checked_before_the_traversal(self, monkeypatch, chain):
        monkeypatch.setattr(sys, "unraisablehook", lambda report: None)
        traversal_made_there, _ = run_in_thread(lambda: _korvane.Traversal(kernel(), [0]))
        _, error = run_in_thread(lambda: chain.search(traversal_made_there))
        assert is_internal_error(error, "korvane::python::PyGraph is unsendable, but sent to another thread")
        del traversal_made_there
        gc.collect()

    def test_objects_built_on_another_thread_belong_to_it(self, monkeypatch, chain):
        reports = []
        monkeypatch.setattr(sys, "unraisablehook", reports.append)

        def build():
            built = kernel()
            return built, _korvane.Traversal(built, [0])

        (foreign_kernel, foreign_traversal), error = run_in_thread(build)
        assert error is None
        with pytest.raises(BaseException) as raised:
            _korvane.Traversal(foreign_kernel, [0])
        assert is_internal_error(raised.value, "korvane::python::PyKernel is unsendable, but sent to another thread")
        with pytest.raises(BaseException) as raised:
            chain.search(foreign_traversal)
        assert is_internal_error(raised.value, "korvane::python::PyTraversal is unsendable, but sent to another thread")
        del raised
        # Released here, not on their own thread: leaked, and reported without raising.
        del foreign_kernel, foreign_traversal
        gc.collect()
        assert sorted(str(report.exc_value) for report in reports) == [
            "korvane::python::PyKernel is unsendable, but is being dropped on another thread",
            "korvane::python::PyTraversal is unsendable, but is being dropped on another thread",
        ]
