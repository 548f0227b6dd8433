"""The Python examples of README.md and docs/kernels.md run as written.

Each document's Python blocks run in order, as one program, in a child
interpreter in an empty folder; doc_examples.py says how a print statement's
comment is checked against what it prints.
"""

import pathlib
import subprocess
import sys
import textwrap

import pytest
from child_env import child_env

ROOT = pathlib.Path(__file__).resolve().parents[2]
RUNNER = pathlib.Path(__file__).with_name("doc_examples.py")
DOCUMENTS = ["README.md", "docs/kernels.md"]


def run_examples(document, folder):
    return subprocess.run(
        [sys.executable, str(RUNNER), str(document)],
        cwd=folder,
        env=child_env(),
        capture_output=True,
        text=True,
        timeout=600,
    )


@pytest.mark.parametrize("document", DOCUMENTS)
def test_document_examples_run_verbatim_in_an_empty_folder(document, tmp_path):
    completed = run_examples(ROOT / document, tmp_path)
    assert completed.returncode == 0, completed.stdout + completed.stderr


# (document text, error the run must report, or None for a run that succeeds)
CHECKER_CASES = [
    (
        """
        Blocks share one program; other blocks and prose are skipped.

        ```python
        total = 2
        ```

        ```sh
        exit 1
        ```

        ```python
        for _ in range(2):
            print("total", total)   # total 2
        print(total + 1,
              sep="")   # 3
        x = 1  # a comment that is not on a print is not checked
        ```
        """,
        None,
    ),
    (
        """
        ```python
        print(1 + 1)   # 3
        ```
        """,
        "doc.md:3: printed '2', but its comment says '3'",
    ),
    (
        """
        ```python
        for item in []:
            print(item)   # 1
        ```
        """,
        "the commented print statements of lines [4] never ran",
    ),
    (
        """
        Text.

        ```python
        missing_name
        ```
        """,
        'File "doc.md", line 5',
    ),
    (
        """
        ```python
        x = 1
        """,
        "the Python block opened on line 2 is not closed",
    ),
]


@pytest.mark.parametrize("markdown, error", CHECKER_CASES)
def test_checker_reports_wrong_output_unrun_prints_and_failures_at_document_lines(markdown, error, tmp_path):
    document = tmp_path / "doc.md"
    document.write_text(textwrap.dedent(markdown))
    completed = run_examples("doc.md", tmp_path)
    if error is None:
        assert completed.returncode == 0, completed.stderr
        assert completed.stdout == "total 2\ntotal 2\n3\n"
    else:
        assert completed.returncode != 0
        assert error in completed.stderr
