#!/usr/bin/env python3
"""Regenerates the golden Polars expression JSON fixtures of the C++ tests.

Every construct of the accepted expression grammar is written here as a Polars
expression (its Python source) and serialized with the pinned Polars release
(`Expr.meta.serialize(format="json")`, exactly as the Kernel constructor does).
The captured texts go to tests/cpp/data/polars/expressions.json, so the C++
tests need no Python. Output is deterministic: the fixtures keep the order
below and the file is written with fixed formatting.

Groups:
  expressions  columns, literals, binary operators, casts, aliases and
               when/then/otherwise;
  functions    function calls (boolean, string, list and struct functions) and
               list and struct evaluation (list.eval, list.filter, list.any/all,
               struct.with_fields, explode);
  rejected     what Polars emits for expressions outside the grammar, which the
               parser must refuse with a clear message.

The construct table of the user guide (docs/kernels.md, between its two
marker comments) is written from the same fixtures: each row's example is a
fixture's source.

Usage (with the Polars pinned in requirements.txt installed):
  python scripts/gen_polars_fixtures.py [--check]
--check compares instead of writing and exits with 1 on any difference.
"""

from __future__ import annotations

import argparse
import json
import pathlib
import re
import sys

import polars as pl

ROOT = pathlib.Path(__file__).resolve().parent.parent
OUTPUT = ROOT / "tests" / "cpp" / "data" / "polars" / "expressions.json"
REQUIREMENTS = ROOT / "requirements.txt"

# (name, Python source); sources see `pl` and `col` (= pl.col).
EXPRESSIONS = [
    # Columns
    ("column_edge", 'col("edge.weight")'),
    ("column_src", 'col("src.kind")'),
    ("column_dest", 'col("dest.kind")'),
    ("column_state", 'col("state.budget")'),
    ("column_src_id", 'col("src.id")'),
    ("column_dest_id", 'col("dest.id")'),
    ("column_edge_id", 'col("edge.id")'),
    ("column_state_id", 'col("state.id")'),
    ("column_dotted_field", 'col("edge.weight.kg")'),
    ("element", "pl.element()"),
    # Literals
    ("lit_int", "pl.lit(5)"),
    ("lit_int_negative", "pl.lit(-5)"),
    ("lit_int_min", "pl.lit(-(2**63))"),
    ("lit_int_max", "pl.lit(2**63 - 1)"),
    ("lit_float", "pl.lit(1.5)"),
    ("lit_float_integral", "pl.lit(2.0)"),
    ("lit_float_negative_zero", "pl.lit(-0.0)"),
    ("lit_float_small", "pl.lit(1.5e-7)"),
    ("lit_string", 'pl.lit("x")'),
    ("lit_string_escapes", 'pl.lit("a\\"b\\\\c\\n\\u00e9")'),
    ("lit_true", "pl.lit(True)"),
    ("lit_false", "pl.lit(False)"),
    ("lit_null", "pl.lit(None)"),
    ("lit_int8", "pl.lit(-3, dtype=pl.Int8)"),
    ("lit_int32", "pl.lit(5, dtype=pl.Int32)"),
    ("lit_int64", "pl.lit(5, dtype=pl.Int64)"),
    ("lit_uint8", "pl.lit(7, dtype=pl.UInt8)"),
    ("lit_uint64_max", "pl.lit(2**64 - 1, dtype=pl.UInt64)"),
    ("lit_float32", "pl.lit(0.1, dtype=pl.Float32)"),
    ("lit_float64", "pl.lit(0.1, dtype=pl.Float64)"),
    ("lit_list_int", "pl.lit([1, 2, 3])"),
    ("lit_list_with_null", "pl.lit([1, None, 3])"),
    ("lit_list_float", "pl.lit([1.5, -0.0])"),
    ("lit_list_str", 'pl.lit(["a", "b"])'),
    ("lit_list_bool", "pl.lit([True, False])"),
    ("lit_list_nested", "pl.lit([[1], [2, 3]])"),
    # Binary operators
    ("binary_and", 'col("edge.a") & col("edge.b")'),
    ("binary_or", 'col("edge.a") | col("edge.b")'),
    ("binary_xor", 'col("edge.a") ^ col("edge.b")'),
    ("binary_eq", 'col("edge.w") == 1'),
    ("binary_not_eq", 'col("edge.w") != 1'),
    ("binary_lt", 'col("edge.w") < 1'),
    ("binary_lt_eq", 'col("edge.w") <= 1'),
    ("binary_gt", 'col("edge.w") > 1'),
    ("binary_gt_eq", 'col("edge.w") >= 1'),
    ("binary_plus", 'col("edge.w") + 1'),
    ("binary_minus", 'col("edge.w") - 1'),
    ("binary_multiply", 'col("edge.w") * 2'),
    ("binary_true_divide", 'col("edge.w") / 2'),
    ("binary_modulus", 'col("edge.w") % 2'),
    ("binary_eq_missing", 'col("edge.w").eq_missing(None)'),
    ("binary_ne_missing", 'col("edge.w").ne_missing(None)'),
    ("binary_literal_first", '1 - col("edge.w")'),
    # Casts
    ("cast_boolean", 'col("edge.w").cast(pl.Boolean)'),
    ("cast_int8", 'col("edge.w").cast(pl.Int8)'),
    ("cast_int16", 'col("edge.w").cast(pl.Int16)'),
    ("cast_int32", 'col("edge.w").cast(pl.Int32)'),
    ("cast_int64", 'col("edge.w").cast(pl.Int64)'),
    ("cast_uint8", 'col("edge.w").cast(pl.UInt8)'),
    ("cast_uint16", 'col("edge.w").cast(pl.UInt16)'),
    ("cast_uint32", 'col("edge.w").cast(pl.UInt32)'),
    ("cast_uint64", 'col("edge.w").cast(pl.UInt64)'),
    ("cast_float32", 'col("edge.w").cast(pl.Float32)'),
    ("cast_float64", 'col("edge.w").cast(pl.Float64)'),
    ("cast_string", 'col("edge.w").cast(pl.String)'),
    ("cast_utf8", 'col("edge.w").cast(pl.Utf8)'),
    ("cast_non_strict", 'col("edge.w").cast(pl.Int64, strict=False)'),
    # Aliases and conditionals
    ("alias", 'col("edge.w").alias("w2")'),
    ("alias_nested", '(col("state.total") + col("edge.w") * 2).alias("total")'),
    ("when_then_otherwise", 'pl.when(col("edge.w") > 1).then(col("src.x")).otherwise(0)'),
    ("when_chain", 'pl.when(col("edge.w") > 1).then(1).when(col("edge.w") > 0).then(2).otherwise(3)'),
    ("when_without_otherwise", 'pl.when(col("edge.w") > 1).then(1)'),
]

FUNCTIONS = [
    # Boolean functions
    ("not", 'col("edge.ok").not_()'),
    ("not_operator", '~col("edge.ok")'),
    ("is_null", 'col("edge.w").is_null()'),
    ("is_not_null", 'col("edge.w").is_not_null()'),
    # String functions
    ("str_contains", 'col("src.name").str.contains("x")'),
    ("str_contains_literal", 'col("src.name").str.contains("x", literal=True)'),
    ("str_starts_with", 'col("src.name").str.starts_with("x")'),
    ("str_ends_with", 'col("src.name").str.ends_with("x")'),
    # List functions
    ("list_len", 'col("src.tags").list.len()'),
    ("list_sum", 'col("src.tags").list.sum()'),
    ("list_min", 'col("src.tags").list.min()'),
    ("list_max", 'col("src.tags").list.max()'),
    ("list_mean", 'col("src.tags").list.mean()'),
    ("list_median", 'col("src.tags").list.median()'),
    ("list_arg_min", 'col("src.tags").list.arg_min()'),
    ("list_arg_max", 'col("src.tags").list.arg_max()'),
    ("list_get", 'col("src.tags").list.get(0)'),
    ("list_get_null_on_oob", 'col("src.tags").list.get(0, null_on_oob=True)'),
    ("list_first", 'col("src.tags").list.first()'),
    ("list_last", 'col("src.tags").list.last()'),
    ("list_contains", 'col("src.tags").list.contains(1)'),
    ("list_contains_nulls_unequal", 'col("src.tags").list.contains(1, nulls_equal=False)'),
    ("list_contains_column", 'col("state.path").list.contains(col("dest.id"))'),
    ("list_slice", 'col("src.tags").list.slice(1, 2)'),
    ("list_head", 'col("src.tags").list.head(2)'),
    ("list_tail", 'col("src.tags").list.tail(2)'),
    ("list_reverse", 'col("src.tags").list.reverse()'),
    ("list_sort", 'col("src.tags").list.sort()'),
    ("list_sort_descending_nulls_last", 'col("src.tags").list.sort(descending=True, nulls_last=True)'),
    ("list_unique", 'col("src.tags").list.unique()'),
    ("list_unique_stable", 'col("src.tags").list.unique(maintain_order=True)'),
    ("list_drop_nulls", 'col("src.tags").list.drop_nulls()'),
    ("list_count_matches", 'col("src.tags").list.count_matches(1)'),
    ("list_n_unique", 'col("src.tags").list.n_unique()'),
    ("list_join", 'col("src.tags").list.join(",")'),
    ("list_join_keep_nulls", 'col("src.tags").list.join(",", ignore_nulls=False)'),
    ("list_shift", 'col("src.tags").list.shift(1)'),
    ("list_gather_every", 'col("src.tags").list.gather_every(2)'),
    ("list_concat", 'col("src.tags").list.concat(col("dest.tags"))'),
    ("list_concat_scalar", 'col("state.path").list.concat(col("dest.id"))'),
    ("concat_list", 'pl.concat_list([col("src.tags"), col("dest.tags")])'),
    ("list_set_union", 'col("src.tags").list.set_union(col("dest.tags"))'),
    ("list_set_union_literal", 'col("src.tags").list.set_union([1, 2])'),
    ("list_set_intersection", 'col("src.tags").list.set_intersection(col("dest.tags"))'),
    ("list_set_difference", 'col("src.tags").list.set_difference(col("dest.tags"))'),
    ("list_set_symmetric_difference", 'col("src.tags").list.set_symmetric_difference(col("dest.tags"))'),
    ("list_to_struct", 'col("src.tags").list.to_struct(fields=["a", "b"])'),
    # List evaluation
    ("list_eval", 'col("src.tags").list.eval(pl.element() * 2)'),
    ("list_filter", 'col("src.tags").list.filter(pl.element() > 1)'),
    ("list_eval_filter", 'col("src.tags").list.eval(pl.element().filter(pl.element() > 1))'),
    ("list_eval_filter_alias", 'col("src.tags").list.eval(pl.element().filter(pl.element() > 1).alias("kept"))'),
    ("list_eval_nested", 'col("src.nested").list.eval(pl.element().list.eval(pl.element() + 1))'),
    ("list_any", 'col("src.flags").list.any()'),
    ("list_all", 'col("src.flags").list.all()'),
    # Struct functions and evaluation
    ("struct_field", 'col("src.info").struct.field("x")'),
    ("struct_rename_fields", 'col("src.info").struct.rename_fields(["x", "y"])'),
    ("struct_json_encode", 'col("src.info").struct.json_encode()'),
    ("struct_with_fields", 'col("src.info").struct.with_fields(col("edge.w").alias("w"), pl.lit(1).alias("one"))'),
    ("struct_field_getitem", 'col("src.info").struct["x"]'),
    # Explode
    ("explode", 'col("src.tags").explode()'),
    ("explode_options", 'col("src.tags").explode(empty_as_null=False, keep_nulls=False)'),
    ("list_explode", 'col("src.tags").list.explode()'),
]

REJECTED = [
    ("binary_floor_divide", 'col("edge.w") // 2'),
    ("lit_int_above_i64", "pl.lit(2**63)"),
    ("lit_float_nan", 'pl.lit(float("nan"))'),
    ("cast_date", 'col("edge.w").cast(pl.Date)'),
    ("cast_list", 'col("edge.w").cast(pl.List(pl.Int64))'),
    ("column_without_scope", 'col("weight")'),
    ("column_unknown_scope", 'col("node.x")'),
    ("struct_with_fields_field", 'col("src.info").struct.with_fields((pl.field("x") + 1).alias("y"))'),
    ("list_item", 'col("src.tags").list.item()'),
    ("list_agg", 'col("src.tags").list.agg(pl.element().sum())'),
    ("list_diff", 'col("src.tags").list.diff()'),
    ("is_in", 'col("src.kind").is_in(["a", "b"])'),
    ("str_to_lowercase", 'col("src.name").str.to_lowercase()'),
    # A filter of anything but the element: the list filter cannot express it.
    ("filter", 'col("src.tags").filter(col("edge.w") > 1)'),
    ("list_eval_filter_other_alias",
     'col("src.tags").list.eval(pl.element().list.reverse().filter(pl.element() > 1).alias("kept"))'),
]

GROUPS = [("expressions", EXPRESSIONS), ("functions", FUNCTIONS), ("rejected", REJECTED)]

# The construct table of the user guide (docs/kernels.md): one row per
# supported construct, its example taken from the fixture named here, so the
# table cannot name a construct the fixtures (and thus the C++ tests) do not
# cover.
GUIDE_TABLE = [
    # (construct, fixture, what it gives)
    ('`pl.col("edge.<name>")`', "column_edge", "the edge's payload cell"),
    ('`pl.col("src.<name>")`, `pl.col("dest.<name>")`', "column_src", "the source / target node's payload cell"),
    ('`pl.col("state.<name>")`', "column_state", "the path's state slot; Null for a name no part of the kernel defines"),
    ('`pl.col("src.id")`, `"dest.id"`, `"edge.id"`', "column_src_id", "the external ID (int or str)"),
    ("`pl.element()`", "element", "the current element inside `list.eval` / `list.filter`"),
    ("`pl.lit(int)`", "lit_int", "I64 (U64 when typed unsigned)"),
    ("`pl.lit(int, dtype=...)`", "lit_int32", "integer widths are widened to 64 bits"),
    ("`pl.lit(float)`", "lit_float", "F64"),
    ("`pl.lit(str)`", "lit_string", "Str"),
    ("`pl.lit(bool)`", "lit_true", "Bool"),
    ("`pl.lit(None)`", "lit_null", "Null"),
    ("`pl.lit([...])`", "lit_list_int", "a list"),
    ("`&`", "binary_and", "Null counts as false; the right side runs only when needed"),
    ("`\\|`", "binary_or", "Null counts as false; the right side runs only when needed"),
    ("`^`", "binary_xor", "bitwise exclusive or of non-negative integers"),
    ("`==`, `!=`", "binary_eq", "Null equals only Null; numbers compare as 64-bit floats"),
    ("`.eq_missing()`, `.ne_missing()`", "binary_eq_missing", "the same as `==` / `!=`"),
    ("`<`, `<=`, `>`, `>=`", "binary_lt", "Null when either side is Null"),
    ("`+`, `-`, `*`", "binary_plus", "Null when either side is Null; integers exact, U64 when not negative"),
    ("`/`", "binary_true_divide", "always F64; Null is an error"),
    ("`%`", "binary_modulus", "integers only, sign of the dividend; Null is an error"),
    ("`.cast(dtype)`", "cast_float64", "Boolean, Int8..Int64, UInt8..UInt64, Float32/64, String"),
    ('`.alias("name")`', "alias", "the same value; names struct fields in `with_fields`"),
    ("`pl.when().then().otherwise()`", "when_then_otherwise", "a Null condition takes the otherwise branch"),
    ("`.not_()`, `~`", "not_operator", "Null gives true"),
    ("`.is_null()`, `.is_not_null()`", "is_null", "Bool"),
    ("`.str.contains(pattern)`", "str_contains", "literal substring test (never a regular expression)"),
    ("`.str.starts_with(prefix)`", "str_starts_with", "prefix test"),
    ("`.str.ends_with(suffix)`", "str_ends_with", "suffix test"),
    ("`.list.len()`", "list_len", "U64, Nulls included"),
    ("`.list.get(i)`, `.list.first()`, `.list.last()`", "list_get", "the element; negative indices count from the end"),
    ("`.list.contains(item)`", "list_contains_column", "Bool"),
    ("`.list.concat(...)`, `pl.concat_list(...)`", "list_concat_scalar", "a list; scalars are appended as one element"),
    ("`.list.slice(offset, length)`, `.list.head(n)`, `.list.tail(n)`", "list_slice", "a list"),
    ("`.list.reverse()`", "list_reverse", "a list"),
    ("`.list.sort(descending=, nulls_last=)`", "list_sort", "a stable sort; elements must be comparable"),
    ("`.list.unique()`", "list_unique", "first occurrences, in list order"),
    ("`.list.n_unique()`", "list_n_unique", "U64"),
    ("`.list.drop_nulls()`", "list_drop_nulls", "a list"),
    ("`.list.sum()`", "list_sum", "integers exact; F64 once a float is met"),
    ("`.list.mean()`", "list_mean", "F64; Null without numbers"),
    ("`.list.median()`", "list_median", "the middle element, or the mean of the two middle numbers"),
    ("`.list.min()`, `.list.max()`", "list_min", "the first least / greatest element"),
    ("`.list.arg_min()`, `.list.arg_max()`", "list_arg_min", "U64 position"),
    ("`.list.any()`, `.list.all()`", "list_any", "Bool; Nulls skipped (or Null with `ignore_nulls=False`)"),
    ("`.list.count_matches(item)`", "list_count_matches", "U64"),
    ('`.list.join(",")`', "list_join", "Str; Null elements skipped (or Null with `ignore_nulls=False`)"),
    ("`.list.shift(n)`", "list_shift", "a list of the same length"),
    ("`.list.gather_every(n, offset)`", "list_gather_every", "a list"),
    ("`.list.set_union()`, `_intersection()`, `_difference()`, `_symmetric_difference()`", "list_set_union",
     "first occurrences, in list order"),
    ("`.list.to_struct(fields=[...])`", "list_to_struct", "a struct; Null for missing elements"),
    ("`.list.eval(expr)`", "list_eval", "`expr` applied to every element"),
    ("`.list.filter(pred)`", "list_filter", "the elements whose predicate is true"),
    ("`.list.explode()`, `.explode()`", "list_explode", "one level flattened"),
    ('`.struct.field("x")`, `.struct["x"]`', "struct_field", "the first field of that name, or Null"),
    ("`.struct.rename_fields([...])`", "struct_rename_fields", "a struct"),
    ("`.struct.json_encode()`", "struct_json_encode", "Str of compact JSON"),
    ('`.struct.with_fields(e.alias("n"), ...)`', "struct_with_fields", "fields replaced or appended"),
]
GUIDE = ROOT / "docs" / "kernels.md"
GUIDE_BEGIN = "<!-- constructs: written by scripts/gen_polars_fixtures.py -->"
GUIDE_END = "<!-- end of constructs -->"


def pinned_polars_version() -> str:
    match = re.search(r"^polars==(\S+)", REQUIREMENTS.read_text(), re.MULTILINE)
    if match is None:
        sys.exit(f"no polars pin in {REQUIREMENTS}")
    return match.group(1)


def serialize(source: str) -> str:
    expr = eval(source, {"pl": pl, "col": pl.col})  # noqa: S307 - sources are the fixed list above
    return expr.meta.serialize(format="json")


def guide_source(source: str) -> str:
    """A fixture source as a user writes it: `col` spelled `pl.col`."""
    return re.sub(r"(?<![\w.])col\(", "pl.col(", source)


def build_guide_table(sources: dict[str, str]) -> str:
    lines = ["| Construct | Example | Gives |", "| --- | --- | --- |"]
    for construct, fixture, gives in GUIDE_TABLE:
        if fixture not in sources:
            sys.exit(f"the guide names fixture {fixture!r}, which does not exist")
        example = guide_source(sources[fixture]).replace("|", "\\|")
        lines.append(f"| {construct} | `{example}` | {gives} |")
    return "\n".join(lines) + "\n"


def build_guide(sources: dict[str, str]) -> str:
    text = GUIDE.read_text(encoding="utf-8")
    begin = text.index(GUIDE_BEGIN) + len(GUIDE_BEGIN)
    end = text.index(GUIDE_END)
    return text[:begin] + "\n" + build_guide_table(sources) + text[end:]


def build() -> str:
    fixtures = []
    names = set()
    for group, entries in GROUPS:
        for name, source in entries:
            if name in names:
                sys.exit(f"duplicate fixture name {name!r}")
            names.add(name)
            fixtures.append({"name": name, "group": group, "source": source, "json": serialize(source)})
    document = {
        "generator": "scripts/gen_polars_fixtures.py",
        "polars": pl.__version__,
        "fixtures": fixtures,
    }
    return json.dumps(document, indent=1, ensure_ascii=False) + "\n"


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--check", action="store_true", help="compare with the captured file instead of writing")
    args = parser.parse_args()

    pinned = pinned_polars_version()
    if pl.__version__ != pinned:
        sys.exit(f"Polars {pl.__version__} is installed but requirements.txt pins {pinned}")

    text = build()
    sources = {name: source for _, entries in GROUPS for name, source in entries}
    guide = build_guide(sources)
    if args.check:
        status = 0
        current = OUTPUT.read_text(encoding="utf-8") if OUTPUT.exists() else ""
        if current != text:
            print(f"{OUTPUT.relative_to(ROOT)} differs from what Polars {pinned} emits", file=sys.stderr)
            status = 1
        if GUIDE.read_text(encoding="utf-8") != guide:
            print(f"the construct table of {GUIDE.relative_to(ROOT)} is out of date", file=sys.stderr)
            status = 1
        return status
    OUTPUT.parent.mkdir(parents=True, exist_ok=True)
    OUTPUT.write_text(text, encoding="utf-8")
    GUIDE.write_text(guide, encoding="utf-8")
    print(f"wrote {OUTPUT.relative_to(ROOT)} and the construct table of {GUIDE.relative_to(ROOT)}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
