"""Places in a document: string offsets, protocol positions and the
library's line and byte column.

The protocol counts lines from 0 and columns in the code units the client
chose (UTF-16 unless it asked for another); the library counts both from 1
and columns in bytes of UTF-8. Only a line feed ends a line for the
library, and so here.
"""

from __future__ import annotations

import bisect
import re

from lsprotocol import types
from pygls.workspace.position_codec import PositionCodec

_NEWLINE = re.compile("\n")
# How to count a text in each of the protocol's position encodings.
_UNITS: dict[str, tuple[str | None, int]] = {
    types.PositionEncodingKind.Utf8.value: ("utf-8", 1),
    types.PositionEncodingKind.Utf16.value: ("utf-16-le", 2),
    types.PositionEncodingKind.Utf32.value: (None, 1),
}


class Lines:
    """Line starts of one text, and the conversions between its offsets,
    protocol positions and the library's (line, byte column)."""

    def __init__(self, text: str, codec: PositionCodec | None = None, starts: list[int] | None = None) -> None:
        self.text = text
        self.codec = codec or PositionCodec()
        self.starts = starts if starts is not None else [0] + [m.end() for m in _NEWLINE.finditer(text)]
        encoding = self.codec.encoding
        self._encoding, self._width = _UNITS.get(str(getattr(encoding, "value", encoding)), ("utf-16-le", 2))

    def units(self, text: str) -> int:
        """The length of `text` in the client's code units."""
        if text.isascii() or self._encoding is None:
            return len(text)
        return len(text.encode(self._encoding, "surrogatepass")) // self._width

    def edited(self, start: int, end: int, new: str) -> Lines:
        """The lines of the text with `start:end` replaced by `new`; only the
        line starts after the edit move, so a small edit of a long text
        costs little."""
        first, last = self.line_of(start), self.line_of(end)
        delta = len(new) - (end - start)
        starts = self.starts[: first + 1]
        starts += [start + m.end() for m in _NEWLINE.finditer(new)]
        starts += [s + delta for s in self.starts[last + 1 :]]
        return Lines(self.text[:start] + new + self.text[end:], self.codec, starts)

    def line_of(self, offset: int) -> int:
        return bisect.bisect_right(self.starts, offset) - 1

    def line_text(self, line: int) -> str:
        """Line `line` (from 0) without its line end."""
        if line >= len(self.starts):
            return ""
        start = self.starts[line]
        end = self.starts[line + 1] - 1 if line + 1 < len(self.starts) else len(self.text)
        return self.text[start:end]

    def position(self, offset: int) -> types.Position:
        offset = max(0, min(offset, len(self.text)))
        line = self.line_of(offset)
        start = self.starts[line]
        return types.Position(line=line, character=self.units(self.text[start:offset]))

    def range(self, start: int, end: int) -> types.Range:
        return types.Range(start=self.position(start), end=self.position(end))

    def offset(self, position: types.Position) -> int:
        """The offset of a protocol position; a column past the end of its
        line is the end of the line, a line past the end the end of text."""
        if position.line >= len(self.starts):
            return len(self.text)
        start = self.starts[position.line]
        line = self.line_text(position.line)
        if line.isascii():
            return start + min(position.character, len(line))
        units = 0
        for i, c in enumerate(line):
            if units >= position.character:
                return start + i
            units += self.units(c)
        return start + len(line)

    def from_library(self, line: int, column: int) -> int:
        """The offset of a library location (line and byte column from 1);
        a column inside a character is that character's start."""
        if line < 1:
            return 0
        if line > len(self.starts):
            return len(self.text)
        text = self.line_text(line - 1)
        prefix = text.encode("utf-8", "surrogatepass")[: max(0, column - 1)].decode("utf-8", errors="ignore")
        return self.starts[line - 1] + len(prefix)

    def to_library(self, offset: int) -> tuple[int, int]:
        """The library's (line, byte column) of an offset."""
        line = self.line_of(offset)
        return line + 1, len(self.text[self.starts[line] : offset].encode("utf-8", "surrogatepass")) + 1
