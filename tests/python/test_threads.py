"""Graph objects are bound to the thread that created them."""

import gc
import re
import sys
import threading

import pytest

from arrow_tables import make_graph

UNSENDABLE = "korvane::python::PyGraph is unsendable, but sent to another thread"
DROPPED = "korvane::python::PyGraph is unsendable, but is being dropped on another thread"


def run_in_thread(function):
    """Runs `function` on a new thread; returns what it raised (or None).

    The traceback is dropped so that no frame of the thread keeps a Graph
    alive until a later garbage collection on some other thread.
    """
    caught = []

    def body():
        try:
            function()
        except BaseException as error:  # noqa: BLE001 - the test inspects it
            caught.append(error.with_traceback(None))

    thread = threading.Thread(target=body)
    thread.start()
    thread.join()
    return caught[0] if caught else None


@pytest.mark.parametrize(
    "use",
    [
        lambda g: g.node_count,
        lambda g: g.edge_count,
        lambda g: g.bfs(0),
        lambda g: g.dfs(0, 1),
        lambda g: g.reachable_nodes(0),
        lambda g: g.shortest_path(0, 1),
        lambda g: g.out_degrees(),
        lambda g: g.in_degrees(),
        lambda g: g.degrees(),
        lambda g: g.weakly_connected_components(),
        lambda g: g.bfs(-1),  # the thread is checked before the arguments are converted
        lambda g: g.set_payloads(None, None),
    ],
)
def test_use_from_another_thread_is_a_programming_error(use):
    graph = make_graph([0, 1], [(0, 1)])
    error = run_in_thread(lambda: use(graph))
    assert error is not None
    assert type(error).__name__ == "InternalError"
    assert type(error).__module__ == "_korvane"
    assert isinstance(error, BaseException) and not isinstance(error, Exception)
    assert error.args == (UNSENDABLE,)
    # The owning thread still uses it normally.
    assert graph.bfs(0) == [0, 1]


def test_argument_list_is_checked_before_the_thread():
    graph = make_graph([0], [])
    error = run_in_thread(lambda: graph.bfs())
    assert isinstance(error, TypeError)


def test_graph_built_on_another_thread_belongs_to_it(monkeypatch):
    reports = []
    monkeypatch.setattr(sys, "unraisablehook", reports.append)
    built = []
    assert run_in_thread(lambda: built.append(make_graph([0], []))) is None
    with pytest.raises(BaseException, match=re.escape(UNSENDABLE)):
        built[0].node_count
    # Released here, not on its own thread: its contents are leaked and the
    # release is reported, without raising.
    built.clear()
    gc.collect()
    assert [(type(report.exc_value), str(report.exc_value)) for report in reports] == [(RuntimeError, DROPPED)]
