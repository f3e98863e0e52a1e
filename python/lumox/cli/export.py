"""The document as JSON: sections are objects, fields values."""

from __future__ import annotations

import json
import re
from collections.abc import Callable, Iterator

import _lumox

from .document import is_verbatim

# What `json --typed` reads as numbers: plain decimal forms only (no hex, inf or nan).
INT_RE = re.compile(r"[-+]?[0-9]+")
FLOAT_RE = re.compile(r"[-+]?(?:[0-9]+\.?[0-9]*|\.[0-9]+)(?:[eE][-+]?[0-9]+)?")


def _guess_scalar(text: str) -> object:
    if text == "true" or text == "false":
        return text == "true"
    if INT_RE.fullmatch(text):
        try:
            return _lumox.parse_int(text)
        except _lumox.Error:
            pass  # beyond 64 bits: a number all the same
    if FLOAT_RE.fullmatch(text):
        try:
            return _lumox.parse_double(text)
        except _lumox.Error:
            pass  # out of range: keep the text
    return text


def typed_value(field: _lumox.Node) -> object:
    """The value of `json --typed`: a quoted value of several items (the
    parser keeps every quoted value, array or not, in single quotes) becomes a
    list, and one of several rows a list of lists; `true`, `false` and decimal
    numbers become JSON booleans and numbers; anything else, and every
    triple-quoted value, stays the string that param_str reads."""
    text = field.param_str()
    raw = field.raw_val() if isinstance(field, _lumox.Field) else ""
    if raw.startswith("'") and not is_verbatim(field):
        rows = field.param_list_list_str()
        if len(rows) > 1:
            return [[_guess_scalar(t) for t in row] for row in rows]
        if len(rows) == 1 and len(rows[0]) > 1:
            return [_guess_scalar(t) for t in rows[0]]
    guess = _guess_scalar(text)
    if isinstance(guess, str) or is_verbatim(field):
        return text
    return guess


def members(node: _lumox.Node) -> list[tuple[str, list[_lumox.Node]]]:
    """The sections and fields below `node` grouped by name, in document order."""
    groups: dict[str, list[_lumox.Node]] = {}
    for child in node.children():
        kind = child.type()
        if kind is _lumox.NodeType.Field or kind is _lumox.NodeType.Section:
            groups.setdefault(child.path(), []).append(child)
    return list(groups.items())


def document_json(root: _lumox.Node, value_of: Callable[[_lumox.Node], object], indent: str | None) -> str:
    """The document as a JSON object: sections are objects, fields values,
    comments and blank lines are left out. A name used once in a section is
    a key holding its value; a name used several times (repeated explicit
    sections, a section and a field of the same name, fields that came from
    included files) is a key holding the array of the values, in document
    order. Built without recursion, so any nesting depth works."""
    nl = "" if indent is None else "\n"
    ind = indent or ""
    colon = ":" if indent is None else ": "
    leaf_separators = (",", ":") if indent is None else (", ", ": ")
    chunks: list[str] = []

    def obj(node: _lumox.Node, depth: int) -> Iterator[str | tuple[_lumox.Node, int]]:
        found = members(node)
        if not found:
            yield "{}"
            return
        yield "{"
        for k, (key, nodes) in enumerate(found):
            yield ("," if k else "") + nl + ind * (depth + 1) + json.dumps(key, ensure_ascii=False) + colon
            if len(nodes) == 1:
                yield from value(nodes[0], depth + 1)
                continue
            yield "["
            for j, n in enumerate(nodes):
                yield ("," if j else "") + nl + ind * (depth + 2)
                yield from value(n, depth + 2)
            yield nl + ind * (depth + 1) + "]"
        yield nl + ind * depth + "}"

    def value(node: _lumox.Node, depth: int) -> Iterator[str | tuple[_lumox.Node, int]]:
        if node.type() is _lumox.NodeType.Section:
            yield (node, depth)
        else:
            yield json.dumps(value_of(node), ensure_ascii=False, separators=leaf_separators)

    stack = [obj(root, 0)]
    while stack:
        item = next(stack[-1], None)
        if item is None:
            stack.pop()
        elif isinstance(item, str):
            chunks.append(item)
        else:
            stack.append(obj(*item))
    chunks.append("\n")
    return "".join(chunks)
