"""The texts that nodes and messages point into, in the parser's numbering
(for the document, the pre lines, the file and the post lines as one text),
with conversions between (line, column) and offsets."""

from __future__ import annotations

import bisect
from pathlib import Path

from .document import Document


class Sources:
    def __init__(self, doc: Document) -> None:
        self.doc = doc
        self._texts: dict[Path, bytes] = {}
        self._starts: dict[Path, list[int]] = {}

    def text(self, filename: Path) -> bytes:
        """The text of a file; OSError when it cannot be read."""
        if filename not in self._texts:
            self._texts[filename] = self.doc.combined() if self.doc.is_main(filename) else filename.read_bytes()
        return self._texts[filename]

    def _line_starts(self, filename: Path) -> list[int]:
        if filename not in self._starts:
            text = self.text(filename)
            starts = [0]
            pos = text.find(b"\n")
            while pos >= 0:
                starts.append(pos + 1)
                pos = text.find(b"\n", pos + 1)
            self._starts[filename] = starts
        return self._starts[filename]

    def offset(self, filename: Path, line: int, column: int) -> int:
        """The offset of a 1-based line and column (clamped to the text)."""
        starts = self._line_starts(filename)
        line = min(max(line, 1), len(starts))
        return min(starts[line - 1] + max(column, 1) - 1, len(self.text(filename)))

    def position(self, filename: Path, offset: int) -> tuple[int, int]:
        """The 1-based line and column of an offset."""
        starts = self._line_starts(filename)
        i = bisect.bisect_right(starts, offset) - 1
        return i + 1, offset - starts[i] + 1
