"""A document named on the command line, and walks over its tree."""

from __future__ import annotations

import re
from collections.abc import Iterator, Sequence
from pathlib import Path
from typing import Any

import _lumox

VERBATIM_PREFIX = "verbatim (triple-quoted) field '"

# What messages inside the pre and post lines name instead of the document.
PRE = Path("<pre>")
POST = Path("<post>")


class Document:
    """One file named on the command line, with the pre and post lines that
    are parsed before and after it. With `text`, the document is that text
    instead of the file's contents (an editor's unsaved buffer): it is
    parsed as text, so its nodes and messages carry no file name, and its
    includes are resolved against the working directory."""

    def __init__(
        self, name: str, pre: Sequence[str] = (), post: Sequence[str] = (), text: bytes | None = None
    ) -> None:
        self.name = name
        self.pre = list(pre)
        self.post = list(post)
        self.text = text
        self._data: bytes | None = text
        self._lines: dict[Path, list[bytes] | None] = {}

    def parse(self) -> _lumox.Node:
        if self.text is not None:
            return _lumox.parse_text(self.text.decode("utf-8"), self.pre, self.post)
        return _lumox.parse_file(self.name, self.pre, self.post)

    def data(self) -> bytes:
        if self._data is None:
            with open(self.name, "rb") as f:
                self._data = f.read()
        return self._data

    def combined(self) -> bytes:
        """The text the parser saw: each pre line with a line end, the file,
        then each post line after a line end. Locations in the file count in it."""
        pre = b"".join(line.encode("utf-8") + b"\n" for line in self.pre)
        post = b"".join(b"\n" + line.encode("utf-8") for line in self.post)
        return pre + self.data() + post

    def is_main(self, filename: Path) -> bool:
        """Whether `filename` (of a node or a message) names this document."""
        if self.text is not None:
            return str(filename) in ("", ".")
        return filename == Path(self.name)

    def locate(self, filename: Path, line: int) -> tuple[Path, int]:
        """The place of a line of the text the parser saw, in the numbering
        of its own file: the pre lines, the document or the post lines."""
        if line <= 0 or not self.is_main(filename):
            return filename, line
        if line <= len(self.pre):
            return PRE, line
        line -= len(self.pre)
        try:
            lines = self.data().count(b"\n") + 1
        except OSError:
            return filename, line
        if line > lines and self.post:
            return POST, line - lines
        return filename, line

    def source_lines(self, filename: Path) -> list[bytes] | None:
        """The lines of a file that messages point into, None when it cannot be read."""
        if filename not in self._lines:
            try:
                if filename == PRE:
                    lines = [line.encode("utf-8") for line in self.pre]
                elif filename == POST:
                    lines = [line.encode("utf-8") for line in self.post]
                elif self.is_main(filename):
                    lines = self.data().split(b"\n")
                else:
                    lines = filename.read_bytes().split(b"\n")
                self._lines[filename] = lines
            except OSError:
                self._lines[filename] = None
        return self._lines[filename]


def walk(root: _lumox.Node) -> Iterator[_lumox.Node]:
    """Every node below `root` in document order, without recursion."""
    stack: list[Iterator[Any]] = [iter(root.children())]
    while stack:
        node = next(stack[-1], None)
        if node is None:
            stack.pop()
            continue
        yield node
        if node.type() is _lumox.NodeType.Section:
            stack.append(iter(node.children()))


def is_verbatim(field: _lumox.Node) -> bool:
    """Whether the field's value was triple-quoted."""
    try:
        field.param_bool()  # every typed read but param_str refuses verbatim fields first
    except _lumox.Error as e:
        messages: list[_lumox.ErrorMessage] = getattr(e, "messages", [])
        return bool(messages) and messages[0].message.startswith(VERBATIM_PREFIX)
    return False


# An include directive at the start of a line; `!include` followed by a name
# byte is a field name, not the keyword.
INCLUDE_RE = re.compile(rb"^[ \t]*(!include)(?![A-Za-z0-9_./:<>*+!\-])", re.MULTILINE)


def has_include(data: bytes) -> bool:
    """Whether the text may hold an include directive (a line inside a
    quoted value that looks like one counts too)."""
    return INCLUDE_RE.search(data) is not None
