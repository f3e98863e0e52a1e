"""Diagnostics as data: what is wrong, where, and how bad. Rendering them
is render.py's business; finding them is diagnose.py's."""

from __future__ import annotations

import re
from collections.abc import Callable
from dataclasses import dataclass, field
from pathlib import Path

import _lumox

from .document import Document, walk


@dataclass
class Diagnostic:
    """A message with an optional place: file, 1-based line and column (the
    column counts bytes); 0 means unknown. Notes are diagnostics of their
    own, each pointing at something that explains this one. `end` is the
    place just past what the diagnostic is about, when it is known."""

    filename: Path | None
    line: int
    column: int
    message: str
    severity: str = "error"
    notes: list[Diagnostic] = field(default_factory=list)
    end: tuple[int, int] | None = None


def has_file(p: Path | None) -> bool:
    return p is not None and str(p) not in ("", ".")


# Library messages that name a function of the Python interface do so at the
# end ("... can only be read as a string via param_str()"); on the command
# line that tail means nothing.
_API_TAIL = re.compile(r" via \w+\(\)$")


def for_command_line(message: str) -> str:
    return _API_TAIL.sub("", message)


def from_error(exc: _lumox.Error) -> list[Diagnostic]:
    """The library's messages of `exc`, one diagnostic each."""
    messages = getattr(exc, "messages", None)
    if not messages:
        return [Diagnostic(None, 0, 0, for_command_line(str(exc)))]
    return [Diagnostic(m.filename, m.line, m.column, for_command_line(m.message)) for m in messages]


class Failure(Exception):
    """Diagnostics of a command, reported like the library's."""

    def __init__(self, diagnostics: list[Diagnostic]) -> None:
        super().__init__(diagnostics)
        self.diagnostics = diagnostics


def read_at(node: _lumox.Node, read: Callable[[], object]) -> object:
    """Runs `read` (a typed read of `node` or below it); errors that the
    library raises without a place (brace expressions that fail, for one)
    are placed at `node`."""
    try:
        return read()
    except _lumox.Error as e:
        messages = getattr(e, "messages", None)
        if not messages or any(has_file(m.filename) or m.line > 0 for m in messages):
            raise
        raise Failure(
            [Diagnostic(node.filename, node.line(), node.column(), for_command_line(m.message)) for m in messages]
        ) from None


def undecodable(doc: Document, root: _lumox.Node | None) -> Diagnostic:
    """Where the first bytes that are not UTF-8 are: in the document's text,
    a file it includes or one of its messages."""
    try:
        place = _first_invalid_utf8(doc.combined())
    except OSError:
        # The library's message names the file, whose name is not UTF-8.
        return Diagnostic(None, 0, 0, "cannot open file")
    if place is not None:
        return Diagnostic(Path(doc.name), *place)
    node = _first_undecodable_node(root) if root is not None else None
    if node is not None:
        try:
            place = _first_invalid_utf8(node.filename.read_bytes())
        except OSError:
            place = None
        if place is not None:
            return Diagnostic(node.filename, *place)
        return Diagnostic(node.filename, node.line(), node.column(), "text is not valid UTF-8")
    return Diagnostic(None, 0, 0, "messages hold text that is not valid UTF-8 (a file name?)")


def _first_invalid_utf8(data: bytes) -> tuple[int, int, str] | None:
    try:
        data.decode("utf-8")
    except UnicodeDecodeError as e:
        start = e.start
        line = data.count(b"\n", 0, start) + 1
        column = start - (data.rfind(b"\n", 0, start) + 1) + 1
        return line, column, f"byte 0x{data[start]:02x} is not valid UTF-8"
    return None


def _first_undecodable_node(root: _lumox.Node) -> _lumox.Node | None:
    for node in walk(root):
        try:
            repr(node)  # decodes the node's name, value or text
        except UnicodeDecodeError:
            return node
    return None


def failures(doc: Document, action: Callable[[], object]) -> list[Diagnostic] | None:
    """Runs `action` on the document; the diagnostics of its failure, in the
    numbering of their own files, or None when it did not fail."""
    found: list[Diagnostic]
    try:
        action()
        return None
    except _lumox.Error as e:
        found = from_error(e)
    except Failure as e:
        found = e.diagnostics
    except UnicodeDecodeError:
        root: _lumox.Node | None
        try:
            root = doc.parse()
        except (_lumox.Error, UnicodeDecodeError):
            root = None
        found = [undecodable(doc, root)]
    return [relabel(doc, d) for d in found]


def relabel(doc: Document, d: Diagnostic) -> Diagnostic:
    """The diagnostic with its places in the numbering of their own files:
    lines of the pre and post lines are labelled as such."""
    if d.filename is not None and d.line > 0:
        filename, line = doc.locate(d.filename, d.line)
        shift = d.line - line
        d.filename, d.line = filename, line
        if d.end is not None:
            d.end = (d.end[0] - shift, d.end[1])
    d.notes = [relabel(doc, n) for n in d.notes]
    return d
