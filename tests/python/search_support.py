"""Graphs, kernels and helpers shared by the expression-search tests."""

import threading

import polars as pl
import pyarrow as pa

import _korvane

ALWAYS = pl.lit(True)
NEVER = pl.lit(False)


def graph(node_ids, pairs, edge_ids=None, node_columns=None, edge_columns=None):
    """A graph from node IDs and (src, dest) pairs; the ID kind follows the node IDs.

    Edge IDs default to the row positions (u64 graphs) or "e<row>" (string
    graphs); payload columns are dicts of column name to list or Arrow array.
    """
    id_type = pa.string() if node_ids and isinstance(node_ids[0], str) else pa.uint64()
    if edge_ids is None:
        edge_ids = list(range(len(pairs))) if id_type == pa.uint64() else [f"e{row}" for row in range(len(pairs))]
    nodes = pa.table({"id": pa.array(node_ids, id_type), **(node_columns or {})})
    edges = pa.table(
        {
            "id": pa.array(edge_ids, id_type),
            "src": pa.array([src for src, _ in pairs], id_type),
            "dest": pa.array([dest for _, dest in pairs], id_type),
            **(edge_columns or {}),
        }
    )
    return _korvane.Graph(nodes, edges)


def kernel(visit=ALWAYS, next_state=None, stop=ALWAYS, initial_state=None):
    return _korvane.Kernel(visit, next_state or {}, stop, initial_state or {})


def search(graph_, kernel_, start_nodes, **options):
    return graph_.search(_korvane.Traversal(kernel_, start_nodes, **options))


def path_tuples(result):
    """The paths of a result as (nodes, edges, state) tuples, in order."""
    return [(path.nodes, path.edges, path.state) for path in result.paths]


STAT_NAMES = [
    "start_nodes",
    "path_entries",
    "evaluated_edges",
    "parallel_edges",
    "accepted_edges",
    "rejected_edges",
    "skipped_revisits",
    "stopped_paths",
    "max_depth",
    "materialized_node_payloads",
    "materialized_edge_payloads",
    "lazy_payload_read_calls",
    "lazy_payload_requested_rows",
    "lazy_payload_selected_rows",
    "lazy_payload_row_groups",
]


def stats_dict(stats):
    return {name: getattr(stats, name) for name in STAT_NAMES}


def run_in_thread(function):
    """Runs `function` on a new thread; returns (result, raised exception or None).

    The traceback is dropped so that no frame of the thread keeps an object
    alive until a garbage collection on some other thread.
    """
    outcome = [None, None]

    def body():
        try:
            outcome[0] = function()
        except BaseException as error:  # noqa: BLE001 - the caller inspects it
            outcome[1] = error.with_traceback(None)

    thread = threading.Thread(target=body)
    thread.start()
    thread.join()
    return outcome[0], outcome[1]


def is_internal_error(error, message):
    """True for the binding's programming-error exception carrying `message`."""
    return (
        type(error).__name__ == "InternalError"
        and type(error).__module__ == "_korvane"
        and not isinstance(error, Exception)
        and error.args == (message,)
    )
