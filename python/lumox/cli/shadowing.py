"""Fields that an included file and the including text both set. Merging,
`:=` and duplicate checks run before includes are expanded, so such fields
stand side by side and a lookup reads the first: a `:=` meant to override an
included value changes nothing, and a repeated name is not an error."""

from __future__ import annotations

import re

import _lumox

from .diagnostics import Diagnostic
from .document import walk
from .sources import Sources

_OPERATOR = re.compile(rb"[A-Za-z0-9_./:<>*+!\-]+[ \t\r]*(:override=|:=|=)")


def _overrides(sources: Sources, field: _lumox.Node) -> bool:
    """Whether the field was written with `:=`."""
    try:
        text = sources.text(field.filename)
    except OSError:
        return False
    m = _OPERATOR.match(text, sources.offset(field.filename, field.line(), field.column()))
    return m is not None and m.group(1) != b"="


def _parent_key(node: _lumox.Node) -> tuple[object, ...]:
    parent = node.parent()
    return () if not isinstance(parent, _lumox.Node) else (parent.filename, parent.line(), parent.column(), parent.fullpath())


def check(root: _lumox.Node, sources: Sources) -> list[Diagnostic]:
    by_path: dict[str, list[_lumox.Node]] = {}
    for node in walk(root):
        if node.type() is _lumox.NodeType.Field:
            by_path.setdefault(node.fullpath(), []).append(node)
    found: list[Diagnostic] = []
    for fields in by_path.values():
        first = fields[0]
        for later in fields[1:]:
            if later.filename == first.filename:
                continue  # repeated explicit sections of one file: meant to be separate
            name = later.path()
            other = first.filename
            if _overrides(sources, later):
                message = f"':=' overrides nothing: the '{name}' of '{other}' comes first and is the one read"
            elif _parent_key(later) == _parent_key(first):
                message = f"field '{name}' is also set in '{other}': the first one is read"
            else:
                continue
            d = Diagnostic(later.filename, later.line(), later.column(), message, "warning")
            d.notes.append(Diagnostic(first.filename, first.line(), first.column(), f"the '{name}' that is read", "note"))
            found.append(d)
    found.sort(key=lambda d: (str(d.filename), d.line, d.column))
    return found
