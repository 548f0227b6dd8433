"""Runs the Python examples of a Markdown document as one program.

    python doc_examples.py DOCUMENT.md

The document's ```python blocks (fences at the start of a line) run in
document order as one program, in the current folder. Every other line of the
document becomes a blank line, so the line numbers of a traceback are the
document's own.

A `print(...)` statement whose last line ends with a comment states what it
prints: each time it runs it must print exactly the comment's text (without
the `#` and the blanks around it), and it must run at least once. The program
fails otherwise. Comments anywhere else are not checked.
"""

import ast
import io
import sys
import tokenize

OPENING_FENCE = "```python"
CLOSING_FENCE = "```"
CHECKED_PRINT = "__printed_as_commented__"


def program_of(markdown):
    """The document's Python blocks as one program, on the document's own lines."""
    lines = []
    inside = False
    opened = 0
    for number, line in enumerate(markdown.splitlines(), 1):
        fence = line.rstrip()
        if not inside and fence == OPENING_FENCE:
            inside = True
            opened = number
            lines.append("")
        elif inside and fence == CLOSING_FENCE:
            inside = False
            lines.append("")
        else:
            lines.append(line if inside else "")
    if inside:
        raise SyntaxError(f"the Python block opened on line {opened} is not closed")
    return "\n".join(lines) + "\n"


def trailing_comments(source):
    """Line number -> text of the comment that ends that line."""
    comments = {}
    for token in tokenize.generate_tokens(io.StringIO(source).readline):
        if token.type == tokenize.COMMENT:
            comments[token.start[0]] = token.string[1:].strip()
    return comments


class CheckedPrints(ast.NodeTransformer):
    """Turns every commented `print(...)` statement into a call of the checker,
    with the statement's last line number as the first argument."""

    def __init__(self, comments):
        self.comments = comments
        self.expected = {}

    def visit_Expr(self, node):
        call = node.value
        if (
            isinstance(call, ast.Call)
            and isinstance(call.func, ast.Name)
            and call.func.id == "print"
            and node.end_lineno in self.comments
        ):
            line = node.end_lineno
            self.expected[line] = self.comments[line]
            call.func = ast.copy_location(ast.Name(CHECKED_PRINT, ast.Load()), call.func)
            call.args.insert(0, ast.copy_location(ast.Constant(line), call.func))
        return node


def run(path):
    with open(path, encoding="utf-8") as document:
        source = program_of(document.read())
    tree = ast.parse(source, path)
    checked = CheckedPrints(trailing_comments(source))
    tree = ast.fix_missing_locations(checked.visit(tree))
    ran = set()

    def printed_as_commented(line, *args, **kwargs):
        text = io.StringIO()
        print(*args, **kwargs, file=text)
        sys.stdout.write(text.getvalue())
        ran.add(line)
        printed = text.getvalue().rstrip("\n")
        if printed != checked.expected[line]:
            raise AssertionError(f"{path}:{line}: printed {printed!r}, but its comment says {checked.expected[line]!r}")

    exec(compile(tree, path, "exec"), {"__name__": "__main__", CHECKED_PRINT: printed_as_commented})
    never_ran = sorted(set(checked.expected) - ran)
    if never_ran:
        raise AssertionError(f"{path}: the commented print statements of lines {never_ran} never ran")


if __name__ == "__main__":
    run(sys.argv[1])
