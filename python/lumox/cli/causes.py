"""Where a syntax error comes from: a light scan of the text, following the
format's rules for sections, quotes, triple quotes, brace expressions and
comments, that records what was opened and never closed.

The parser reports a missing `[]` or quote where the text ends, often far
from the mistake; this scan finds the section header or the opening quote
that the message is really about. It never fails: any bytes give a result.
"""

from __future__ import annotations

import bisect
import re
from dataclasses import dataclass
from pathlib import Path

from .diagnostics import Diagnostic
from .sources import Sources

_NAME = rb"[A-Za-z0-9_./:<>*+!\-]"
# One step in the mode between items.
_TOP = re.compile(
    rb"[ \t\r\n]+"
    rb"|#[^\n]*"
    rb"|!include(?!" + _NAME + rb")[^\n#]*"
    rb"|\[\]"
    rb"|\[[ \t]*([^\]\n]*)(\]?)"
    rb"|" + _NAME + rb"+[ \t\r]*(:override=|:=|=)?"
    rb"|."
)
_VALUE_START = re.compile(rb"[ \t\r]*")
_UNQUOTED = re.compile(rb"[^ \t\r\n\"#$'\[\\]+")
# Inside a brace expression: what changes the depth ($ always takes the byte after it).
_BRACE_STEP = re.compile(rb"\$\{|\$.|\$\Z|\}", re.DOTALL)


@dataclass
class Opening:
    """A construct the scan saw opened: its kind (`section`, `quote`,
    `triple`, `brace`), the offset of its first byte, the offset just past
    its end (None while it is open) and, for a section, its name."""

    kind: str
    start: int
    end: int | None
    name: str = ""


@dataclass
class Scan:
    """What the scan found: sections still open at the end of the text
    (outermost first), the construct open at the end, and every quoted
    value, triple-quoted value or brace expression that spans lines, in
    text order (they do not overlap)."""

    open_sections: list[Opening]
    open_at_end: Opening | None
    spans: list[Opening]

    def __post_init__(self) -> None:
        self._starts = [s.start for s in self.spans]

    def enclosing(self, offset: int) -> Opening | None:
        """The multi-line construct that holds `offset`, opened before it."""
        i = bisect.bisect_left(self._starts, offset) - 1
        if i < 0:
            return None
        span = self.spans[i]
        return span if span.end is None or span.end > offset else None


_NOTES = {
    "section": "section '{}' opened here",
    "quote": "quoted value opened here",
    "triple": "triple-quoted value opened here",
    "brace": "brace expression opened here",
}


def explain(sources: Sources, found: list[Diagnostic]) -> None:
    """Adds to each syntax or lexical error a note at the construct it is
    really about, when the scan finds one: the innermost open section or the
    unclosed quote at the end of the text, or the quoted value or brace
    expression opened on an earlier line that the error stands in."""
    scans: dict[Path, Scan] = {}
    for d in found:
        if d.filename is None or d.line <= 0 or d.severity != "error":
            continue
        if not d.message.startswith(("syntax error", "unexpected character", "newline in section header")):
            continue
        if d.filename not in scans:
            scans[d.filename] = scan(sources.text(d.filename))
        found_scan = scans[d.filename]
        cause: Opening | None
        if d.message.startswith("syntax error, unexpected end of file"):
            cause = found_scan.open_at_end
            if cause is None and found_scan.open_sections:
                cause = found_scan.open_sections[-1]
        else:
            cause = found_scan.enclosing(sources.offset(d.filename, d.line, d.column))
        if cause is None:
            continue
        line, column = sources.position(d.filename, cause.start)
        if cause.kind != "section" and line == d.line and cause.end is not None:
            continue  # opened on the message's own line, which shows it
        d.notes.append(Diagnostic(d.filename, line, column, _NOTES[cause.kind].format(cause.name), "note"))


def scan(text: bytes) -> Scan:
    return _Scanner(text).run()


class _Scanner:
    def __init__(self, text: bytes) -> None:
        self.text = text
        self.spans: list[Opening] = []

    def run(self) -> Scan:
        text = self.text
        sections: list[Opening] = []
        pos = 0
        while pos < len(text):
            m = _TOP.match(text, pos)
            assert m is not None  # the last alternative takes any byte
            tok = m.group()
            pos = m.end()
            if tok == b"[]":
                if sections:
                    sections.pop()
            elif tok.startswith(b"[") and m.group(2):
                name = m.group(1).strip(b" \t").decode("utf-8", "replace")
                sections.append(Opening("section", m.start(), None, name))
            elif m.group(3):  # a field name and its operator: the value follows
                start = _VALUE_START.match(text, pos)
                assert start is not None  # matches the empty text too
                end = self.value(start.end())
                if end is None:
                    return Scan(sections, self.spans[-1], self.spans)
                pos = end
        return Scan(sections, None, self.spans)

    def record(self, kind: str, start: int, end: int | None) -> int | None:
        """Keeps a construct that spans lines or is never closed; returns its end."""
        if end is None or self.text.find(b"\n", start, end) >= 0:
            self.spans.append(Opening(kind, start, end))
        return end

    def value(self, pos: int) -> int | None:
        """The end of the value at `pos`, or None when it is never closed."""
        text = self.text
        if text.startswith((b"'''", b'"""'), pos):
            close = text.find(text[pos : pos + 3], pos + 3)
            return self.record("triple", pos, None if close < 0 else close + 3)
        if text.startswith((b"'", b'"'), pos):
            return self.record("quote", pos, self.quoted(pos))
        while True:  # unquoted: value bytes and brace expressions
            m = _UNQUOTED.match(text, pos)
            if m is not None:
                pos = m.end()
            if not text.startswith(b"${", pos):
                return pos
            end = self.record("brace", pos, self.brace(pos))
            if end is None:
                return None
            pos = end

    def quoted(self, start: int) -> int | None:
        """The end of the array opened by the quote at `start`: the same
        quote closes it, except inside a brace expression."""
        q = self.text[start : start + 1]
        stop = re.compile(re.escape(q) + rb"|\$\{")
        pos = start + 1
        while True:
            m = stop.search(self.text, pos)
            if m is None:
                return None
            if m.group() == q:
                return m.end()
            end = self.brace(m.start())
            if end is None:
                return None
            pos = end

    def brace(self, start: int) -> int | None:
        """The end of the brace expression at `start`: just past the `}`
        that brings the depth back to 0."""
        depth = 0
        pos = start
        while True:
            m = _BRACE_STEP.search(self.text, pos)
            if m is None:
                return None
            tok = m.group()
            if tok == b"${":
                depth += 1
            elif tok == b"}":
                depth -= 1
                if depth == 0:
                    return m.end()
            pos = m.end()
