"""Diagnostics as people read them: `file:line:column: message`, then the
source line and a caret under the column."""

from __future__ import annotations

import os
import unicodedata
from pathlib import Path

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


class Reporter:
    """Writes diagnostics of a document to standard error."""

    def __init__(self, output: Output) -> None:
        self.output = output
        self._lines: dict[str, list[bytes] | None] = {}

    def _source_lines(self, filename: Path, doc: Document) -> list[bytes] | None:
        main = filename == Path(doc.name)
        key = ("main:" if main else "file:") + os.fsdecode(filename) + ("\0" + doc.name if main else "")
        if key not in self._lines:
            try:
                data = doc.combined() if main else filename.read_bytes()
                self._lines[key] = data.split(b"\n")
            except OSError:
                self._lines[key] = None
        return self._lines[key]

    def report(self, doc: Document, d: Diagnostic) -> None:
        if d.filename is None or not has_file(d.filename):
            # Unlocated messages still name the document they are about.
            self.output.err(f"{doc.name}: {d.message}\n")
            return
        head = str(d.filename)
        if d.line > 0:
            head += f":{d.line}"
            if d.column > 0:
                head += f":{d.column}"
        text = f"{head}: {d.message}\n"
        if d.line > 0:
            lines = self._source_lines(d.filename, doc)
            if lines is not None and d.line <= len(lines):
                text += excerpt(lines[d.line - 1], d.column)
        self.output.err(text)

    def report_all(self, doc: Document, diagnostics: list[Diagnostic]) -> None:
        for d in diagnostics:
            self.report(doc, d)
