"""What the server knows about one version of a document: its lines, its
outline (lazily), and the library's parse of it: the tree, or the messages
and a tree of the part before the first error where one can be had."""

from __future__ import annotations

import contextlib
import os
from collections.abc import Iterator
from pathlib import Path
from typing import cast

import _lumox

from lumox.lsp import outline as outline_mod
from lumox.lsp.positions import Lines


@contextlib.contextmanager
def working_directory(path: Path | None) -> Iterator[None]:
    """Parses of text resolve relative includes against the working
    directory: a document's own directory for the time of its parse."""
    if path is None:
        yield
        return
    old = os.getcwd()
    try:
        os.chdir(path)
    except OSError:
        yield
        return
    try:
        yield
    finally:
        os.chdir(old)


def parse(text: str, directory: Path | None) -> tuple[_lumox.Node | None, _lumox.Error | None]:
    """The tree of `text`, or the error that its parse raised (without its
    traceback, which would keep this call's frame and the error alive in a
    cycle)."""
    with working_directory(directory):
        try:
            return _lumox.parse_text(text), None
        except _lumox.Error as e:
            return None, e.with_traceback(None)
        except UnicodeError as e:
            return None, _lumox.Error(f"the text is not valid Unicode: {e}")


class Analysis:
    def __init__(self, uri: str, path: str | None, text: str, version: int | None, lines: Lines) -> None:
        self.uri = uri
        self.path = Path(path).resolve() if path else None
        self.directory = self.path.parent if self.path else None
        self.text = text
        self.version = version
        self.lines = lines
        self.root, self.error = parse(text, self.directory)
        self.messages: list[_lumox.ErrorMessage] = list(getattr(self.error, "messages", []))
        self._outline: outline_mod.Outline | None = None
        self._partial: _lumox.Node | None = None
        self._partial_done = False
        self._fields: dict[tuple[int, int], _lumox.Field] | None = None

    @property
    def outline(self) -> outline_mod.Outline:
        if self._outline is None:
            self._outline = outline_mod.build(self.text)
        return self._outline

    @property
    def tree(self) -> _lumox.Node | None:
        """The whole tree, or, for a document with errors, the tree of its
        lines before the first error (with the sections open there closed)."""
        if self.root is not None:
            return self.root
        if not self._partial_done:
            self._partial_done = True
            self._partial = self._parse_prefix()
        return self._partial

    def _parse_prefix(self) -> _lumox.Node | None:
        own = [m for m in self.messages if not str(m.filename) or str(m.filename) == "."]
        lines = [m.line for m in own if m.line > 0]
        if not lines:
            return None
        cut = self.lines.starts[min(min(lines), len(self.lines.starts)) - 1]
        open_sections = [s for s in self.outline.sections if s.start < cut and (not s.closed or s.end > cut)]
        prefix = self.text[:cut] + "\n" + "[]\n" * len(open_sections)
        root, _ = parse(prefix, self.directory)
        return root

    def in_this_document(self, node: _lumox.Node) -> bool:
        name = str(node.filename)
        return name in ("", ".")

    def native_field(self, f: outline_mod.Field) -> _lumox.Field | None:
        """The library's node of a field as written, when it is in the tree
        (a field replaced by a later `:=` is not)."""
        if self._fields is None:
            tree = self.tree
            self._fields = self._index(tree) if tree is not None else {}
        line, column = self.lines.to_library(f.start)
        return self._fields.get((line, column))

    def _index(self, root: _lumox.Node) -> dict[tuple[int, int], _lumox.Field]:
        fields: dict[tuple[int, int], _lumox.Field] = {}
        todo = [root]
        while todo:
            node = todo.pop()
            for child in node.children():
                kind = child.type()
                if kind is _lumox.NodeType.Section:
                    todo.append(child)
                elif kind is _lumox.NodeType.Field and self.in_this_document(child):
                    fields[(child.line(), child.column())] = child
        return fields

    def find(self, path: str) -> _lumox.Node | None:
        """The node a reference to `path` reads (lookups start at the root)."""
        tree = self.tree
        if tree is None or not path:
            return None
        return cast("_lumox.Node | None", tree.find(path))
