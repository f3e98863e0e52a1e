"""A document named on the command line, and walks over its tree."""

from __future__ import annotations

from collections.abc import Iterator, Sequence
from typing import Any

import _lumox

VERBATIM_PREFIX = "verbatim (triple-quoted) field '"


class Document:
    """One file named on the command line, with the pre and post lines that
    are parsed before and after it."""

    def __init__(self, name: str, pre: Sequence[str] = (), post: Sequence[str] = ()) -> None:
        self.name = name
        self.pre = list(pre)
        self.post = list(post)
        self._data: bytes | None = None

    def parse(self) -> _lumox.Node:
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
