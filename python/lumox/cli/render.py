"""Diagnostics as people read them: `file:line:column: message`, then the
source line and a caret under the column."""

from __future__ import annotations

import json
import os
import unicodedata

from .diagnostics import Diagnostic, has_file
from .document import Document
from .output import Output


def _char_width(ch: str) -> int:
    if unicodedata.combining(ch):
        return 0
    return 2 if unicodedata.east_asian_width(ch) in ("W", "F") else 1


def _printable(text: str) -> str:
    # Control characters would move the terminal's cursor; tabs stay for alignment.
    return "".join("\ufffd" if (ord(c) < 32 and c != "\t") or c == "\x7f" else c for c in text)


def excerpt(line: bytes, column: int) -> str:
    """The source line and, when the column is known, a caret under it. The
    column counts bytes; the caret line repeats the line's tabs so that it
    lines up on a terminal."""
    if line.endswith(b"\r"):
        line = line[:-1]
    text = _printable(line.decode("utf-8", "replace"))
    if column <= 0:
        return text + "\n"
    prefix = _printable(line[: column - 1].decode("utf-8", "replace"))
    pad = "".join("\t" if c == "\t" else " " * _char_width(c) for c in prefix)
    return f"{text}\n{pad}^\n"


def _head(d: Diagnostic) -> str:
    head = str(d.filename)
    if d.line > 0:
        head += f":{d.line}"
        if d.column > 0:
            head += f":{d.column}"
    return head


# Errors keep the library's bare form `file:line:column: message`.
_PREFIX = {"error": "", "warning": "warning: ", "note": "note: "}


class Reporter:
    """Writes diagnostics of a document to standard error, as text or, with
    `json`, one JSON object per line."""

    def __init__(self, output: Output, form: str = "text") -> None:
        self.output = output
        self.form = form

    def text(self, doc: Document, d: Diagnostic) -> str:
        prefix = _PREFIX.get(d.severity, d.severity + ": ")
        if not has_file(d.filename):
            # Unlocated messages still name the document they are about.
            text = f"{doc.name}: {prefix}{d.message}\n"
        else:
            assert d.filename is not None
            text = f"{_head(d)}: {prefix}{d.message}\n"
            if d.line > 0:
                lines = doc.source_lines(d.filename)
                if lines is not None and d.line <= len(lines):
                    text += excerpt(lines[d.line - 1], d.column)
        return text + "".join(self.text(doc, n) for n in d.notes)

    def report(self, doc: Document, d: Diagnostic) -> None:
        if self.form == "json":
            # ASCII: file names that are not UTF-8 stay valid JSON (as escapes).
            self.output.out(json.dumps(as_json(doc, d)) + "\n")
        else:
            self.output.err(self.text(doc, d))

    def report_all(self, doc: Document, diagnostics: list[Diagnostic]) -> None:
        for d in diagnostics:
            self.report(doc, d)


def as_json(doc: Document, d: Diagnostic) -> dict[str, object]:
    """A diagnostic as a JSON object: file (the document's name when the
    message has no place), line, column and end (0 and null when unknown),
    severity, message and notes (objects of the same form)."""
    located = has_file(d.filename)
    return {
        "file": os.fsdecode(d.filename) if located and d.filename is not None else doc.name,
        "line": d.line if located else 0,
        "column": d.column if located else 0,
        "end": {"line": d.end[0], "column": d.end[1]} if located and d.end is not None else None,
        "severity": d.severity,
        "message": d.message,
        "notes": [as_json(doc, n) for n in d.notes],
    }
