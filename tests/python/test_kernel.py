"""The Kernel class: construction from Polars expressions, its failures, and
the conversion of Python values into values of the expression language."""

import decimal
import fractions
import inspect

import numpy as np
import polars as pl
import pytest

import _korvane
from expect import raises_exactly
from search_support import ALWAYS, graph, kernel, path_tuples, search

NOT_AN_EXPRESSION = "expected a Polars Expr or serialized Polars expression JSON"


@pytest.fixture(scope="module")
def pair_graph():
    return graph([0, 1], [(0, 1)])


def value_debug(pair_graph, value):
    """The debug form of `value` converted by the Kernel constructor.

    The value is wrapped in a list and used as the visit result, so the search
    fails with a message that shows it.
    """
    with pytest.raises(RuntimeError) as raised:
        search(pair_graph, kernel(visit=pl.col("state.v"), initial_state={"v": [value]}), [0])
    message = str(raised.value)
    prefix, suffix = "expected boolean expression, got List([", "])"
    assert message.startswith(prefix) and message.endswith(suffix), message
    return message[len(prefix) : -len(suffix)]


class Index:
    def __init__(self, value):
        self.value = value

    def __index__(self):
        return self.value


class Floaty:
    def __float__(self):
        return 1.5


class IndexAndFloaty(Index):
    def __float__(self):
        return 1.5


class TestConstruction:
    def test_kernel_without_state(self, pair_graph):
        result = search(pair_graph, _korvane.Kernel(ALWAYS, {}, ALWAYS, {}), [0])
        assert path_tuples(result) == [([0, 1], [0], {})]

    def test_arguments_by_keyword(self, pair_graph):
        built = _korvane.Kernel(initial_state={"n": 1}, stop=ALWAYS, next_state={}, visit=ALWAYS)
        assert path_tuples(search(pair_graph, built, [0])) == [([0, 1], [0], {"n": 1})]

    def test_json_text_gives_the_same_kernel_as_the_expression(self, pair_graph):
        visit = pl.col("edge.id") == 0
        step = pl.col("state.n") + 1
        from_expressions = _korvane.Kernel(visit, {"n": step}, ALWAYS, {"n": 0})
        from_json = _korvane.Kernel(
            visit.meta.serialize(format="json"),
            {"n": step.meta.serialize(format="json")},
            ALWAYS.meta.serialize(format="json"),
            {"n": 0},
        )
        assert path_tuples(search(pair_graph, from_json, [0])) == path_tuples(search(pair_graph, from_expressions, [0]))
        assert path_tuples(search(pair_graph, from_json, [0])) == [([0, 1], [0], {"n": 1})]

    def test_serialize_is_called_with_the_json_format_keyword_only(self, pair_graph):
        calls = []

        class Meta:
            def serialize(self, *args, **kwargs):
                calls.append((args, kwargs))
                return ALWAYS.meta.serialize(format="json")

        class FakeExpr:
            meta = Meta()

        built = _korvane.Kernel(FakeExpr(), {}, FakeExpr(), {})
        assert calls == [((), {"format": "json"})] * 2
        assert len(search(pair_graph, built, [0]).paths) == 1

    def test_dict_subclasses_are_accepted(self, pair_graph):
        class Ordered(dict):
            pass

        built = _korvane.Kernel(ALWAYS, Ordered(n=pl.col("state.n") + 1), ALWAYS, Ordered(n=1))
        assert path_tuples(search(pair_graph, built, [0])) == [([0, 1], [0], {"n": 2})]

    def test_text_signature_and_no_docstring(self):
        assert _korvane.Kernel.__text_signature__ == "(visit, next_state, stop, initial_state)"
        assert str(inspect.signature(_korvane.Kernel)) == "(visit, next_state, stop, initial_state)"
        assert not _korvane.Kernel.__doc__
        assert [name for name in vars(_korvane.Kernel) if not name.startswith("__")] == []


class MetaRaises:
    class meta:  # noqa: N801 - stands in for Polars' namespace attribute
        @staticmethod
        def serialize(format):  # noqa: A002 - the keyword Polars takes
            raise ValueError("polars refused")


class MetaWithoutSerialize:
    meta = object()


class MetaReturnsBytes:
    class meta:  # noqa: N801
        @staticmethod
        def serialize(format):  # noqa: A002
            return b"{}"


class MetaPropertyRaises:
    def __init__(self, error):
        self.error = error

    @property
    def meta(self):
        raise self.error


class TestFailures:
    @pytest.mark.parametrize(
        "arguments, error, message",
        [
            ((1, {}, ALWAYS, {}), TypeError, NOT_AN_EXPRESSION),
            ((ALWAYS, {}, None, {}), TypeError, NOT_AN_EXPRESSION),
            # A `meta` property's AttributeError means "no meta".
            ((MetaPropertyRaises(AttributeError("meta")), {}, ALWAYS, {}), TypeError, NOT_AN_EXPRESSION),
            ((ALWAYS, {"a": 1}, ALWAYS, {}), TypeError, NOT_AN_EXPRESSION),
            ((ALWAYS, {1: ALWAYS}, ALWAYS, {}), TypeError, "next_state keys must be strings"),
            ((ALWAYS, {}, ALWAYS, {1: 0}), TypeError, "initial_state keys must be strings"),
            ((ALWAYS, {}, ALWAYS, {"a": (1, 2)}), TypeError, "cannot convert tuple to DSL value"),
            ((ALWAYS, {}, ALWAYS, {"a": [1, {2}]}), TypeError, "cannot convert set to DSL value"),
            ((ALWAYS, {}, ALWAYS, {"a": b"x"}), TypeError, "cannot convert bytes to DSL value"),
            ((ALWAYS, {}, ALWAYS, {"a": 10**400}), TypeError, "cannot convert int to DSL value"),
            ((ALWAYS, {}, ALWAYS, {"a": {"x": [10**400]}}), TypeError, "cannot convert int to DSL value"),
            ((ALWAYS, {}, ALWAYS, {"a": {"x": 1, 2: 3}}), TypeError, "struct keys must be strings"),
            ((MetaRaises(), {}, ALWAYS, {}), ValueError, "polars refused"),
            ((MetaWithoutSerialize(), {}, ALWAYS, {}), AttributeError, "serialize"),
            # A str that cannot be encoded is not expression JSON, and has no `meta`.
            (("\ud800", {}, ALWAYS, {}), TypeError, NOT_AN_EXPRESSION),
        ],
    )
    def test_conversion_errors(self, arguments, error, message):
        with pytest.raises(error) as raised:
            _korvane.Kernel(*arguments)
        assert type(raised.value) is error
        if error is AttributeError:
            assert message in str(raised.value)
        else:
            assert str(raised.value) == message

    @pytest.mark.parametrize(
        "place",
        [
            lambda expression: (expression, {}, ALWAYS, {}),
            lambda expression: (ALWAYS, {"n": expression}, ALWAYS, {}),
            lambda expression: (ALWAYS, {}, expression, {}),
        ],
        ids=["visit", "next_state", "stop"],
    )
    @pytest.mark.parametrize("error", [KeyboardInterrupt, ValueError, KeyError])
    def test_exceptions_of_a_meta_property_pass_unchanged(self, place, error):
        raised_by_meta = error("from meta")
        with pytest.raises(error) as raised:
            _korvane.Kernel(*place(MetaPropertyRaises(raised_by_meta)))
        assert raised.value is raised_by_meta

    def test_serialize_returning_a_non_str_is_a_conversion_error(self):
        with pytest.raises(TypeError, match="^'bytes' object cannot be converted to 'str'$"):
            _korvane.Kernel(MetaReturnsBytes(), {}, ALWAYS, {})

    @pytest.mark.parametrize(
        "arguments",
        [
            (ALWAYS, {"\ud800": ALWAYS}, ALWAYS, {}),
            (ALWAYS, {}, ALWAYS, {"\ud800": 0}),
            (ALWAYS, {}, ALWAYS, {"a": "\ud800"}),
            (ALWAYS, {}, ALWAYS, {"a": {"\ud800": 0}}),
        ],
    )
    def test_strs_that_cannot_be_encoded_raise_the_encoding_error(self, arguments):
        with pytest.raises(UnicodeEncodeError):
            _korvane.Kernel(*arguments)

    @pytest.mark.parametrize(
        "arguments, kwargs, message",
        [
            ((ALWAYS, [], ALWAYS, {}), {}, "argument 'next_state': 'list' object cannot be converted to 'dict'"),
            ((ALWAYS, {}, ALWAYS, None), {}, "argument 'initial_state': 'NoneType' object cannot be converted to 'dict'"),
            # next_state is checked before initial_state, before visit and stop are looked at.
            ((1, (), 2, ()), {}, "argument 'next_state': 'tuple' object cannot be converted to 'dict'"),
            ((ALWAYS, {}, ALWAYS), {}, "Kernel() missing required argument 'initial_state' (pos 4)"),
            ((ALWAYS, {}, ALWAYS, {}, 5), {}, "Kernel() takes at most 4 arguments (5 given)"),
            ((ALWAYS, {}, ALWAYS, {}), {"extra": 1}, "Kernel() got an unexpected keyword argument 'extra'"),
        ],
    )
    def test_argument_errors(self, arguments, kwargs, message):
        with pytest.raises(TypeError) as raised:
            _korvane.Kernel(*arguments, **kwargs)
        assert str(raised.value) == message

    @pytest.mark.parametrize(
        "arguments, context",
        [
            (("not json", {}, ALWAYS, {}), "invalid visit expression"),
            ((ALWAYS, {"a": ALWAYS, "b": "{}"}, ALWAYS, {}), "invalid next_state expression"),
            ((ALWAYS, {}, '{"Column": 5}', {}), "invalid stop expression"),
        ],
    )
    def test_compile_errors_are_value_errors_with_the_context_chain(self, arguments, context):
        with pytest.raises(ValueError) as raised:
            _korvane.Kernel(*arguments)
        assert type(raised.value) is ValueError
        assert str(raised.value).startswith(context + ": ")
        assert len(raised.value.args) == 1

    def test_compile_error_message_is_the_full_chain(self):
        with pytest.raises(ValueError) as raised:
            _korvane.Kernel(ALWAYS, {}, '{"Column": 5}', {})
        assert str(raised.value) == "invalid stop expression: Column must be a string"

    @pytest.mark.parametrize(
        "arguments, error, message",
        [
            # next_state is converted before visit.
            ((1, {1: ALWAYS}, ALWAYS, {}), TypeError, "next_state keys must be strings"),
            # next_state before initial_state.
            ((ALWAYS, {"a": 1}, ALWAYS, {2: 0}), TypeError, NOT_AN_EXPRESSION),
            # initial_state before visit.
            ((1, {}, ALWAYS, {"a": ()}), TypeError, "cannot convert tuple to DSL value"),
            # visit before stop.
            (("not json", {}, 1, {}), TypeError, NOT_AN_EXPRESSION),
            # Compilation comes last: a bad visit expression loses to a bad initial_state key.
            (("not json", {}, ALWAYS, {1: 0}), TypeError, "initial_state keys must be strings"),
        ],
    )
    def test_conversion_order(self, arguments, error, message):
        with pytest.raises(error) as raised:
            _korvane.Kernel(*arguments)
        assert str(raised.value) == message


class TestValueConversion:
    @pytest.mark.parametrize(
        "value, debug",
        [
            (None, "Null"),
            (True, "Bool(true)"),
            (False, "Bool(false)"),
            (np.bool_(True), "Bool(true)"),
            (5, "U64(5)"),
            (0, "U64(0)"),
            (2**64 - 1, "U64(18446744073709551615)"),
            (-5, "I64(-5)"),
            (-(2**63), "I64(-9223372036854775808)"),
            (2**64, "F64(1.8446744073709552e19)"),
            (-(2**63) - 1, "F64(-9.223372036854776e18)"),
            (2**70, "F64(1.1805916207174113e21)"),
            (5.0, "F64(5.0)"),
            (float("nan"), "F64(NaN)"),
            (float("inf"), "F64(inf)"),
            (float("-inf"), "F64(-inf)"),
            (np.int64(-3), "I64(-3)"),
            (np.uint8(7), "U64(7)"),
            (np.float32(0.5), "F64(0.5)"),
            (Index(7), "U64(7)"),
            (Index(-7), "I64(-7)"),
            (Index(2**70), "F64(1.1805916207174113e21)"),
            # Beyond both integer ranges, the object's own __float__ decides.
            (IndexAndFloaty(2**70), "F64(1.5)"),
            (Floaty(), "F64(1.5)"),
            (fractions.Fraction(1, 4), "F64(0.25)"),
            (decimal.Decimal("2.5"), "F64(2.5)"),
            ("x\n", 'Str("x\\n")'),
            ("", 'Str("")'),
            ([], "List([])"),
            ([1, -2, 2.5, "x", None, True], 'List([U64(1), I64(-2), F64(2.5), Str("x"), Null, Bool(true)])'),
            ({"b": 1, "a": [2]}, 'Struct([("b", U64(1)), ("a", List([U64(2)]))])'),
            ({}, "Struct([])"),
        ],
    )
    def test_python_values_become_dsl_values(self, pair_graph, value, debug):
        assert value_debug(pair_graph, value) == debug

    def test_ints_beyond_both_integer_ranges_are_floats_at_every_depth(self, pair_graph):
        initial = {"a": 2**70, "b": [2**64], "c": {"k": -(2**63) - 1}}
        state = search(pair_graph, kernel(initial_state=initial), [0]).paths[0].state
        assert repr(state) == repr({"a": float(2**70), "b": [float(2**64)], "c": {"k": float(-(2**63) - 1)}})

    def test_initial_state_is_sorted_by_name(self, pair_graph):
        built = kernel(visit=pl.col("state.a"), initial_state={"b": 1, "a": [1, -2, 2.5, "x", None, True]})
        with pytest.raises(RuntimeError) as raised:
            search(pair_graph, built, [0])
        assert str(raised.value) == (
            'expected boolean expression, got List([U64(1), I64(-2), F64(2.5), Str("x"), Null, Bool(true)])'
        )
        result = search(pair_graph, kernel(initial_state={"b": 1, "a": [1, -2]}), [0])
        assert list(result.paths[0].state.items()) == [("a", [1, -2]), ("b", 1)]

    def test_a_list_that_shrinks_while_converted_is_converted_up_to_its_length(self, pair_graph):
        class Shrinker:
            def __index__(self):
                del items[-2:]
                return 7

        items = [1, Shrinker(), 2, 3]
        result = search(pair_graph, kernel(initial_state={"v": items}), [0])
        assert result.paths[0].state == {"v": [1, 7]}

    def test_a_list_that_grows_while_converted_takes_the_new_items(self, pair_graph):
        class Grower:
            def __index__(self):
                items.append(9)
                return 7

        items = [Grower()]
        result = search(pair_graph, kernel(initial_state={"v": items}), [0])
        assert result.paths[0].state == {"v": [7, 9]}

    def test_a_list_containing_itself_raises_recursion_error(self):
        cyclic = []
        cyclic.append(cyclic)
        with pytest.raises(RecursionError):
            kernel(initial_state={"v": cyclic})

    @pytest.mark.parametrize(
        "arguments, other_item",
        [
            (lambda changing: (ALWAYS, {}, ALWAYS, changing), 0),
            (lambda changing: (ALWAYS, {}, ALWAYS, {"s": changing}), 0),
            (lambda changing: (ALWAYS, {}, ALWAYS, {"s": [0, changing]}), 0),
            (lambda changing: (ALWAYS, changing, ALWAYS, {}), ALWAYS),
        ],
        ids=["initial_state", "struct value", "struct in a list", "next_state"],
    )
    @pytest.mark.parametrize(
        "change, message",
        [
            ("grow", "dictionary changed size during iteration"),
            ("shrink", "dictionary changed size during iteration"),
            ("swap", "dictionary keys changed during iteration"),
        ],
    )
    def test_dict_changed_while_converted_raises_runtime_error(self, arguments, other_item, change, message):
        class Changing:
            """Converted as a value (__index__) or as an expression
            (meta.serialize), it changes `owner`, the dict that holds it first."""

            def change_owner(self):
                if change == "grow":
                    owner["late"] = other_item
                elif change == "shrink":
                    del owner["b"]
                else:
                    del owner[next(iter(owner))]  # its own key, already converted
                    owner["other"] = other_item

            def __index__(self):
                self.change_owner()
                return 1

            @property
            def meta(self):
                return self

            def serialize(self, format):  # noqa: A002 - the keyword Polars takes
                self.change_owner()
                return ALWAYS.meta.serialize(format=format)

        owner = {"a": Changing(), "b": other_item}
        # The caller's own code changed it: RuntimeError, as Python raises it
        # (and as the params of native kernels do), not the programming error.
        with raises_exactly(RuntimeError, message):
            _korvane.Kernel(*arguments(owner))
