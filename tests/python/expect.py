"""Assertion helpers shared by the tests."""

import re

import pytest


def raises_exactly(kind, message):
    """pytest.raises for `kind` whose text is exactly `message`."""
    return pytest.raises(kind, match="^" + re.escape(message) + "$")
