"""The SearchStream class: iteration, closing, path factories, borrows,
payload replacement while streams are open, and thread affinity."""

import gc
import sys

import pytest

import _korvane
from native_support import KINDS, budget, make_graph, road_tables
from search_support import STAT_NAMES, is_internal_error, run_in_thread, stats_dict
from test_graph import raises_exactly

WB = "weighted_budget"
ZERO = dict.fromkeys(STAT_NAMES, 0)
UNSENDABLE = "korvane::python::stream::PySearchStream is unsendable, but sent to another thread"
DROPPED = "korvane::python::stream::PySearchStream is unsendable, but is being dropped on another thread"


@pytest.fixture(params=KINDS)
def graph(request, tmp_path):
    return make_graph(request.param, tmp_path)


def open_stream(graph, **options):
    return graph.search_kernel_batches(WB, budget(), ["a"], **options)


def replace_payloads(graph):
    """set_payloads with the network's own tables (no error when allowed)."""
    nodes, edges = road_tables()
    graph.set_payloads(nodes.drop(["id"]), edges.drop(["id", "src", "dest"]))


def collect_cycle(stream):
    """Makes the stream its own path factory's owner: a reference cycle."""
    stream._set_path_factory(stream._set_path_factory)


class TestClass:
    def test_shape(self):
        stream_type = _korvane.SearchStream
        assert (stream_type.__name__, stream_type.__module__) == ("SearchStream", "_korvane")
        with pytest.raises(TypeError):
            stream_type()
        signatures = {
            "close": "($self)",
            "__enter__": "($self)",
            "__exit__": "($self, _ty, _value, _traceback)",
            "_set_path_factory": "($self, factory)",
        }
        for name, signature in signatures.items():
            method = getattr(stream_type, name)
            assert (method.__text_signature__, method.__doc__) == (signature, None)
        assert isinstance(stream_type.stats, type(_korvane.SearchResult.stats))

    def test_iteration_protocol(self, graph):
        stream = open_stream(graph, batch_size=2)
        assert iter(stream) is stream
        assert stats_dict(stream.stats) == ZERO
        first = next(stream)
        assert [len(path) for path in first] == [4, 4]
        nodes, edges, state, intermediate = first[0]
        assert (nodes, edges, state, intermediate) == (["a", "b", "d", "e"], ["r0", "r2", "r4"], {"spent": 3}, None)
        assert stream.stats.stopped_paths == 2
        assert len(next(stream)) == 1
        with pytest.raises(StopIteration):
            next(stream)
        final = stats_dict(stream.stats)
        assert final["stopped_paths"] == 3
        assert list(stream) == []
        assert stats_dict(stream.stats) == final


class TestClosing:
    def test_close_is_final_and_keeps_the_statistics(self, graph):
        stream = open_stream(graph, batch_size=1)
        next(stream)
        taken = stats_dict(stream.stats)
        assert stream.close() is None
        stream.close()
        with pytest.raises(StopIteration):
            next(stream)
        assert stats_dict(stream.stats) == taken
        # A stream closed before its first batch reports the stream's own
        # statistics: nothing was searched.
        unread = open_stream(graph)
        unread.close()
        assert stats_dict(unread.stats) == ZERO

    def test_with_block(self, graph):
        with open_stream(graph, batch_size=1) as stream:
            assert len(next(stream)) == 1
        assert list(stream) == []
        with pytest.raises(KeyError, match="inside"):
            with open_stream(graph) as failing:
                raise KeyError("inside")
        assert list(failing) == []
        closed = open_stream(graph)
        closed.close()
        with closed:
            pass
        assert closed.__exit__(None, None, None) is None

    @pytest.mark.parametrize("end", ["close", "exhaustion", "error", "with", "del", "cycle"])
    def test_set_payloads_waits_for_every_stream(self, graph, end):
        other = open_stream(graph)
        stream = graph.search_kernel_batches(WB, budget(), ["a", "zz"], batch_size=5)
        refused = "cannot replace payloads while a search stream is open"
        with raises_exactly(RuntimeError, refused):
            replace_payloads(graph)
        # Refused before the tables are looked at.
        with raises_exactly(RuntimeError, refused):
            graph.set_payloads(*[t.slice(0, 1) for t in road_tables()])
        other.close()
        with raises_exactly(RuntimeError, refused):
            replace_payloads(graph)
        if end == "close":
            stream.close()
        elif end == "exhaustion":
            stream = graph.search_kernel_batches(WB, budget(), ["a"], batch_size=5)
            assert len(next(stream)) == 3
            with pytest.raises(StopIteration):
                next(stream)
        elif end == "error":
            with pytest.raises(RuntimeError):
                next(stream)
        elif end == "with":
            with stream:
                pass
        elif end == "del":
            del stream
        else:
            collect_cycle(stream)
            del stream
            gc.collect()
        replace_payloads(graph)
        with raises_exactly(ValueError, "projected nodes table has 1 rows but topology expects 5"):
            graph.set_payloads(*[t.slice(0, 1) for t in road_tables()])

    def test_the_stream_keeps_the_graph_alive(self, tmp_path):
        graph = make_graph("arrow", tmp_path)
        stream = open_stream(graph)
        del graph
        gc.collect()
        assert [len(batch) for batch in stream] == [3]

    def test_streams_of_a_replaced_table_decode_it_anew(self, tmp_path):
        graph = make_graph("arrow", tmp_path)
        assert [len(batch) for batch in open_stream(graph)] == [3]
        nodes, edges = road_tables(weights=(9, 9, 9, 9, 9, 9))
        graph.set_payloads(nodes, edges)
        assert list(open_stream(graph)) == []
        assert graph.search_kernel(WB, budget(), ["a"]).paths == []


class TestPathFactories:
    def test_a_factory_builds_every_path(self, graph):
        stream = open_stream(graph, batch_size=2, intermediate_states=True)
        stream._set_path_factory(lambda nodes, edges, state, steps: {"to": nodes[-1], "spent": state, "n": len(steps)})
        assert next(stream) == [{"to": "e", "spent": {"spent": 3}, "n": 4}, {"to": "e", "spent": {"spent": 6}, "n": 3}]
        stream._set_path_factory(tuple)  # any callable; replaces the earlier one
        with pytest.raises(TypeError):
            next(stream)  # tuple takes one argument, not four

    def test_a_raising_factory_closes_the_stream(self, graph):
        calls = []

        def factory(*parts):
            calls.append(parts)
            if len(calls) == 2:
                raise ValueError("no thanks")
            return parts

        stream = open_stream(graph, batch_size=3)
        stream._set_path_factory(factory)
        with raises_exactly(ValueError, "no thanks"):
            next(stream)
        assert len(calls) == 2
        with pytest.raises(StopIteration):
            next(stream)
        assert stream.stats.stopped_paths == 3  # the counters of the failed batch
        stream._set_path_factory(factory)  # stored, never called
        assert list(stream) == []

    @pytest.mark.parametrize("stop", [StopIteration, type("Done", (StopIteration,), {})])
    def test_stop_iteration_from_the_factory_is_no_end_of_the_stream(self, graph, stop):
        def factory(*parts):
            raise stop("inner")

        stream = open_stream(graph, batch_size=2)
        stream._set_path_factory(factory)
        batches = []
        # In a for loop it would pass for the end of the stream, and the
        # batch's paths would be lost unnoticed.
        with raises_exactly(RuntimeError, "path factory raised StopIteration") as raised:
            for batch in stream:
                batches.append(batch)
        assert batches == []
        cause = raised.value.__cause__
        assert (type(cause), cause.args) == (stop, ("inner",))
        assert raised.value.__context__ is cause
        assert list(stream) == []  # closed, as after any failing factory
        assert stream.stats.stopped_paths == 2

    def test_none_as_factory_is_called_like_any_other(self, graph):
        stream = open_stream(graph, max_paths=0)
        stream._set_path_factory(None)
        assert list(stream) == []  # no path to convert
        stream = open_stream(graph)
        stream._set_path_factory(None)
        with raises_exactly(TypeError, "'NoneType' object is not callable"):
            next(stream)
        assert list(stream) == []

    def test_re_entrant_calls_meet_the_borrow(self, graph):
        stream = open_stream(graph, batch_size=1)
        seen = []

        def factory(*parts):
            for name, call in [
                ("close", stream.close),
                ("next", lambda: next(stream)),
                ("set", lambda: stream._set_path_factory(None)),
                ("exit", lambda: stream.__exit__(None, None, None)),
                ("stats", lambda: stream.stats),
                ("iter", lambda: iter(stream)),
                ("enter", stream.__enter__),
            ]:
                try:
                    call()
                except RuntimeError as error:
                    seen.append((name, str(error)))
            return parts

        stream._set_path_factory(factory)
        assert len(next(stream)) == 1
        borrowed, mutably = "Already borrowed", "Already mutably borrowed"
        assert seen == [
            ("close", borrowed),
            ("next", borrowed),
            ("set", borrowed),
            ("exit", borrowed),
            ("stats", mutably),
            ("iter", mutably),
            ("enter", mutably),
        ]
        # The stream is still open and usable afterwards.
        stream._set_path_factory(lambda *parts: parts[0])
        assert next(stream) == [["a", "b", "e"]]

    def test_an_unhandled_borrow_error_closes_the_stream(self, graph):
        stream = open_stream(graph)
        stream._set_path_factory(lambda *parts: stream.stats)
        with raises_exactly(RuntimeError, "Already mutably borrowed"):
            next(stream)
        assert list(stream) == []

    def test_a_cycle_through_the_factory_is_collected(self, graph):
        stream = open_stream(graph)
        collect_cycle(stream)
        del stream
        gc.disable()
        try:
            # Only the collector can release the stream now.
            with raises_exactly(RuntimeError, "cannot replace payloads while a search stream is open"):
                replace_payloads(graph)
            gc.collect()
        finally:
            gc.enable()
        replace_payloads(graph)  # the collected stream released the graph


class TestThreads:
    @pytest.mark.parametrize(
        "use",
        [
            next,
            lambda s: s.close(),
            lambda s: s.stats,
            lambda s: s._set_path_factory(None),
            lambda s: s.__enter__(),
            iter,
        ],
    )
    def test_use_from_another_thread_is_a_programming_error(self, graph, use):
        stream = open_stream(graph)
        _, error = run_in_thread(lambda: use(stream))
        assert is_internal_error(error, UNSENDABLE)
        assert [len(batch) for batch in stream] == [3]

    @pytest.mark.parametrize("batches", [0, 1])
    def test_a_stream_dropped_on_another_thread_lets_go_of_the_graph(self, graph, batches, monkeypatch):
        reports = []
        monkeypatch.setattr(sys, "unraisablehook", reports.append)
        held = [open_stream(graph, batch_size=1)]
        for _ in range(batches):
            next(held[0])
        assert run_in_thread(held.clear) == (None, None)  # the last reference
        assert [(type(report.exc_value), str(report.exc_value)) for report in reports] == [(RuntimeError, DROPPED)]
        # The leaked stream never runs again; its graph handle is released.
        replace_payloads(graph)
        assert [len(batch) for batch in open_stream(graph)] == [3]

    def test_a_stream_dropped_on_another_thread_is_leaked_and_reported(self, tmp_path, monkeypatch):
        reports = []
        monkeypatch.setattr(sys, "unraisablehook", reports.append)
        made = []
        assert run_in_thread(lambda: made.append(open_stream(make_graph("arrow", tmp_path)))) == (None, None)
        with pytest.raises(BaseException, match=UNSENDABLE):
            next(made[0])
        made.clear()
        gc.collect()
        assert [(type(report.exc_value), str(report.exc_value)) for report in reports] == [(RuntimeError, DROPPED)]
