"""A seeded fuzz smoke test of kernel compilation and evaluation.

A few thousand mutations of the golden Polars expression JSON fixtures (byte
flips, truncations, splices, swapped names, deep nesting, huge numbers, text
that is not valid UTF-8, changed list-literal bytes) go through
`Kernel(...)` as visit, stop or a next_state expression, and every kernel that
compiles runs a small search whose paths are converted to Python. Each input
must end in a result or in an exception derived from Exception; anything else
(the binding's InternalError, a crash) fails the run. The sequence of inputs
is fixed by the seed; the loop also stops at a time bound, so a slow build
(a sanitizer run) tests a prefix of it.
"""

import json
import random
import re
import time
from pathlib import Path

import pyarrow as pa

from _korvane import Kernel, Traversal
from search_support import graph

FIXTURES = Path(__file__).parents[1] / "cpp" / "data" / "polars" / "expressions.json"
SEED = 20240612
MUTATIONS = 3000
TIME_BOUND_SECONDS = 20.0

TRUE = '{"Literal":{"Scalar":{"Boolean":true}}}'
NUMBER = re.compile(r"-?\d+(\.\d+)?([eE][-+]?\d+)?")
NAME = re.compile(r'"[A-Za-z_][A-Za-z0-9_.]*"')
LIST_LITERAL = re.compile(r'"List":\[(\d+(?:,\d+)*)\]')
HUGE_NUMBERS = [
    "18446744073709551616",
    "-9223372036854775809",
    "1e400",
    "-1e400",
    "1" + "0" * 400,
    "4294967296",
    "-0",
    "0.0000000000000000000000000001",
]
NOT_UTF8 = ["\udcff", "\ud800", "\\ud800", "\\udfff\\ud800", "\x00", "\\u0000", "\ufffe"]


def fuzz_graph():
    """Every payload column the fixtures name, on a small string-keyed graph."""
    node_count = 4
    info = pa.array([{"x": row, "y": f"y{row}"} for row in range(node_count)])
    return graph(
        ["a", "b", "c", "d"],
        [("a", "b"), ("b", "c"), ("a", "c"), ("c", "d"), ("d", "a")],
        node_columns={
            "kind": ["hub", None, "depot", "x"],
            "name": ["an", "b\u00e9", "", "d" * 20],
            "x": [1.5, None, -2.0, float("nan")],
            "tags": pa.array([[1, 2, 2], None, [], [3, None]], pa.list_(pa.int64())),
            "flags": pa.array([[True, None], [False], None, []], pa.list_(pa.bool_())),
            "info": info,
        },
        edge_columns={
            "weight": [1.0, 2.5, None, -1.0, 1e300],
            "weight.kg": [1, 2, 3, 4, 5],
            "w": pa.array([1, -2, None, 2**62, 0], pa.int64()),
            "a": [1, 2, 3, 4, 5],
            "b": pa.array([5, 0, 3, 2**64 - 1, 1], pa.uint64()),
            "ok": [True, False, None, True, True],
        },
    )


def mutate(rng, text, corpus, names):
    operation = rng.randrange(9)
    if operation == 0 and text:  # flip one character
        at = rng.randrange(len(text))
        return text[:at] + chr(rng.choice([rng.randrange(32, 127), rng.randrange(0, 0x3000)])) + text[at + 1 :]
    if operation == 1:  # truncate
        return text[: rng.randrange(len(text) + 1)]
    if operation == 2:  # splice the head of one input onto the tail of another
        other = rng.choice(corpus)
        return text[: rng.randrange(len(text) + 1)] + other[rng.randrange(len(other) + 1) :]
    if operation == 3:  # swap one name for another known one
        found = list(NAME.finditer(text))
        if found:
            match = rng.choice(found)
            return text[: match.start()] + rng.choice(names) + text[match.end() :]
    if operation == 4:  # deep nesting
        depth = rng.randrange(50, 3000)
        wrapper = rng.choice(
            [
                ('{"Alias":[', ',"a"]}'),
                ("[", "]"),
                ('{"BinaryExpr":{"left":', ',"op":"Plus","right":{"Literal":{"Dyn":{"Int":1}}}}}'),
                ('{"Function":{"input":[', '],"function":{"Boolean":"Not"}}}'),
            ]
        )
        return wrapper[0] * depth + text + wrapper[1] * depth
    if operation == 5:  # a huge or odd number
        found = list(NUMBER.finditer(text))
        if found:
            match = rng.choice(found)
            return text[: match.start()] + rng.choice(HUGE_NUMBERS) + text[match.end() :]
    if operation == 6 and text:  # text that is not valid UTF-8 (or escapes of such)
        at = rng.randrange(len(text))
        return text[:at] + rng.choice(NOT_UTF8) + text[at:]
    if operation == 7:  # change, drop or add one byte of a list literal's IPC stream
        found = list(LIST_LITERAL.finditer(text))
        if found:
            match = rng.choice(found)
            items = match.group(1).split(",")
            at = rng.randrange(len(items))
            choice = rng.randrange(3)
            if choice == 0:
                items[at] = str(rng.randrange(256))
            elif choice == 1:
                del items[at]
            else:
                items.insert(at, str(rng.randrange(256)))
            return text[: match.start(1)] + ",".join(items) + text[match.end(1) :]
    # replace a whole value by an element of another input
    return rng.choice(corpus)


def run_kernel(subject, slot, text, rng):
    expressions = {"visit": TRUE, "stop": TRUE, "total": '{"Column":"state.total"}'}
    expressions[slot] = text
    kernel = Kernel(
        visit=expressions["visit"],
        next_state={"total": expressions["total"]},
        stop=expressions["stop"],
        initial_state={"budget": 10, "total": 0},
    )
    traversal = Traversal(
        kernel,
        ["a", "c"],
        max_depth=3,
        max_paths=16,
        strategy=rng.choice(["dfs", "bfs"]),
        parallel=rng.choice([True, False]),
        intermediate_states=rng.choice([True, False]),
    )
    for path in subject.search(traversal).paths:
        (path.nodes, path.edges, path.state, path.intermediate_states)


def test_mutated_fixtures_end_in_a_result_or_an_exception():
    corpus = [fixture["json"] for fixture in json.loads(FIXTURES.read_text())["fixtures"]]
    names = sorted({match.group(0) for text in corpus for match in NAME.finditer(text)})
    subject = fuzz_graph()
    rng = random.Random(SEED)
    inputs = list(corpus)  # the fixtures themselves first
    deadline = time.monotonic() + TIME_BOUND_SECONDS
    escaped = []
    for count in range(len(corpus) + MUTATIONS):
        if time.monotonic() > deadline:
            break
        if count >= len(corpus):
            text = rng.choice(corpus)
            for _ in range(rng.randrange(1, 4)):
                text = mutate(rng, text, corpus, names)
            inputs.append(text)
        text = inputs[count]
        slot = rng.choice(["visit", "stop", "total"])
        try:
            run_kernel(subject, slot, text, rng)
        except Exception:
            pass
        except BaseException as error:
            if isinstance(error, KeyboardInterrupt):
                raise
            escaped.append(f"{type(error).__name__}: {error} (as {slot}: {text[:300]!r})")
    assert not escaped, "\n".join(escaped[:10])
