"""Formatting edits: the changed lines between a text and its formatted
form, for the whole text or for the lines of a range."""

from __future__ import annotations

import random
import re

import pytest
from lsprotocol import types

import _lumox
from lumox.lsp.formatting import edits
from lumox.lsp.positions import Lines

OPTIONS = types.FormattingOptions(tab_size=2, insert_spaces=True)


def reindent(text: str, indent: str) -> str:
    """A stand-in formatter: indentation by depth of `[name]` … `[]`, trailing
    spaces removed, runs of empty lines collapsed; refuses a text with `?`."""
    if "?" in text:
        raise _lumox.Error("unexpected character '?'")
    out, depth = [], 0
    for line in text.split("\n"):
        body = line.strip()
        if body == "[]":
            depth -= 1
        out.append((indent * depth + body) if body else "")
        if body.startswith("[") and body != "[]":
            depth += 1
    return re.sub(r"\n{3,}", "\n\n", "\n".join(out))


def apply(lines: Lines, changes: list[types.TextEdit]) -> str:
    text = lines.text
    spans = sorted(((lines.offset(e.range.start), lines.offset(e.range.end), e.new_text) for e in changes), reverse=True)
    for start, end, new in spans:
        text = text[:start] + new + text[end:]
    return text


TEXTS = [
    "[a]\nx = 1\n[b]\ny = 'é😀'   \n[]\n[]\n",
    "x = 1\n\n\n\ny = 2",
    "  [a]\n      z = 3\n[]",
    "",
]


@pytest.mark.parametrize("text", TEXTS)
def test_edits_give_the_formatted_text(text):
    lines = Lines(text)
    changes = edits(reindent, lines, OPTIONS, None)
    assert apply(lines, changes) == reindent(text, "  ")
    # Only changed lines are touched.
    assert all(e.new_text != "".join(text.splitlines(True)[e.range.start.line : e.range.end.line]) for e in changes)


def test_range_edits_touch_only_its_lines():
    rng = random.Random(3)
    text = "".join(f"[s{i}]\n    v{i} = {i}   \n[]\n" for i in range(30))
    lines = Lines(text)
    for _ in range(20):
        first = rng.randrange(90)
        last = min(89, first + rng.randrange(5))
        changes = edits(reindent, lines, OPTIONS, (first, last))
        for e in changes:
            assert e.range.start.line <= last and e.range.end.line >= first
        result = apply(lines, changes).split("\n")
        formatted = reindent(text, "  ").split("\n")
        original = text.split("\n")
        # Each changed line is a run of its own here, so exactly the lines
        # of the range change.
        assert result == [formatted[n] if first <= n <= last else original[n] for n in range(len(original))]


def test_no_edits_for_a_text_with_errors_or_already_formatted():
    assert edits(reindent, Lines("x = 1 ?\n"), OPTIONS, None) is None
    assert edits(reindent, Lines("[a]\n  x = 1\n[]\n"), OPTIONS, None) == []
    tabs = edits(reindent, Lines("[a]\nx = 1\n[]\n"), types.FormattingOptions(tab_size=4, insert_spaces=False), None)
    assert [e.new_text for e in tabs] == ["\tx = 1\n"]
