"""Reading every value that holds a brace expression, as a program reading
the document would: failures are placed at the expression that causes them,
and an environment variable that is not set (read as empty text) is warned
about."""

from __future__ import annotations

import difflib
import os
import re
from collections.abc import Iterator
from pathlib import Path

import _lumox

from .braces import Expression, expressions
from .diagnostics import Diagnostic
from .document import is_verbatim, walk
from .sources import Sources

_QUOTED = re.compile(r"'([^']*)'")
_NodeKey = tuple[Path, int, int]


def _key(node: _lumox.Node) -> _NodeKey:
    return node.filename, node.line(), node.column()


def fields_with_braces(root: _lumox.Node) -> Iterator[_lumox.Field]:
    """Every field whose value holds `${` and is expanded when read."""
    for node in walk(root):
        if isinstance(node, _lumox.Field) and "${" in node.raw_val() and not is_verbatim(node):
            yield node


class _Placer:
    """Places diagnostics at the expressions of a field's value in the source."""

    def __init__(self, sources: Sources) -> None:
        self.sources = sources

    def at(self, field: _lumox.Field, raw: str, e: Expression, message: str, severity: str) -> Diagnostic:
        d = Diagnostic(field.filename, field.line(), field.column(), message, severity)
        try:
            text = self.sources.text(field.filename)
        except OSError:
            return d
        # The k-th `${` of the stored value is the k-th one after the operator.
        pos = text.find(b"=", self.sources.offset(field.filename, field.line(), field.column()))
        for _ in range(raw.count("${", 0, e.start) + 1):
            if pos < 0:
                return d
            pos = text.find(b"${", pos + 1)
        if pos < 0:
            return d
        d.line, d.column = self.sources.position(field.filename, pos)
        if e.end is not None:
            d.end = self.sources.position(field.filename, pos + len(raw[e.start : e.end].encode("utf-8")))
        return d


def _blamed(exprs: list[Expression], message: str) -> Expression:
    """The expression a failure message is about: the one that names the
    path or variable the message quotes, else the first."""
    m = _QUOTED.search(message)
    if message.startswith("${env}"):
        for e in exprs:
            if any(x.head == "env" and not x.args and not x.nested for x in e.walk()):
                return e
    if m is not None:
        for e in exprs:
            if any(x.lookup_path() == m.group(1) for x in e.walk()):
                return e
    return exprs[0]


def _suggestion(root: _lumox.Node, path: str) -> _lumox.Node | None:
    """The existing node whose path is closest to a path that was not found."""
    parent, _, name = path.rpartition("/")
    base = root.find(parent) if parent else root
    if not isinstance(base, _lumox.Node) or base.type() not in (_lumox.NodeType.Section, _lumox.NodeType.Root):
        return None
    named = {c.path(): c for c in base.children() if c.type() in (_lumox.NodeType.Field, _lumox.NodeType.Section)}
    close = difflib.get_close_matches(name, list(named), n=1, cutoff=0.6)
    return named[close[0]] if close else None


def _notes(root: _lumox.Node, field: _lumox.Field, e: Expression, messages: list[_lumox.ErrorMessage]) -> list[Diagnostic]:
    m = messages[0]
    notes: list[Diagnostic] = []
    missing = re.fullmatch(r"brace expression: no parameter '(.*)' found in tree", m.message, re.DOTALL)
    if missing is not None:
        near = _suggestion(root, missing.group(1))
        if near is not None:
            parent = missing.group(1).rpartition("/")[0]
            name = (parent + "/" if parent else "") + near.path()
            notes.append(Diagnostic(near.filename, near.line(), near.column(), f"did you mean '{name}'?", "note"))
    elif m.line > 0 and (m.filename, m.line, m.column) != _key(field):
        path = next((x.lookup_path() for x in e.walk() if x.lookup_path()), "")
        text = f"'{path}' is a section, not a field" if m.message == "node has no value" else "the read failed here"
        notes.append(Diagnostic(m.filename, m.line, m.column, text, "note"))
    return notes


def check(root: _lumox.Node, sources: Sources) -> list[Diagnostic]:
    place = _Placer(sources)
    found: list[Diagnostic] = []
    failed: dict[_NodeKey, str] = {}
    failing: list[tuple[_lumox.Field, str, list[Expression], list[_lumox.ErrorMessage], int]] = []
    for field in fields_with_braces(root):
        raw = field.raw_val()
        exprs = expressions(raw)
        for e in exprs:
            for x in e.walk():
                if x.head == "env" and x.args and x.args[0] not in os.environ:
                    message = f"environment variable '{x.args[0]}' is not set: it reads as empty text"
                    found.append(place.at(field, raw, x, message, "warning"))
        try:
            field.param_str()
        except _lumox.Error as err:
            messages: list[_lumox.ErrorMessage] = list(getattr(err, "messages", []))
            if exprs and messages:
                failed[_key(field)] = messages[0].message
                failing.append((field, raw, exprs, messages, len(found)))
                found.append(Diagnostic(None, 0, 0, ""))  # filled in below, in document order
    for field, raw, exprs, messages, index in reversed(failing):
        message = messages[0].message
        e = _blamed(exprs, message)
        # A failure that only repeats that of a field it refers to is reported there.
        causes = (root.find(x.lookup_path()) for x in e.walk() if x.lookup_path())
        keys = [_key(c) for c in causes if isinstance(c, _lumox.Node)]
        if any(k != _key(field) and failed.get(k) == message for k in keys):
            del found[index]
            continue
        d = place.at(field, raw, e, message, "error")
        d.notes = _notes(root, field, e, messages)
        found[index] = d
    main = root.filename
    found.sort(key=lambda d: (d.filename != main, str(d.filename), d.line, d.column))
    return found
