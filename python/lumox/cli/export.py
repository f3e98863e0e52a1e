"""The document as JSON: sections are objects, fields values."""

from __future__ import annotations

import json
from collections.abc import Callable, Iterator

import _lumox
import _lumox_data

from .document import Document


def document_data(doc: Document, typed: bool) -> dict[str, object]:
    """The document as plain data (a section is a dict, a field its text;
    with `typed`, the JSON type the text's shape gives, see
    _lumox_data.loads), made natively in one pass without a tree wherever it
    can be; a document with an error goes through the tree, which raises it."""
    if doc.text is not None:
        return _lumox_data.loads(doc.text.decode("utf-8"), doc.pre, doc.post, guess=typed)
    return _lumox_data.load(doc.name, doc.pre, doc.post, guess=typed)


def document_text(doc: Document, typed: bool, indent: str | None) -> str:
    """The document as one JSON object, with a line end: its plain data
    written by one json.dumps. A document nested deeper than json.dumps goes
    is written level by level from its tree instead, with the same values."""
    data = document_data(doc, typed)
    try:
        separators = (",", ":") if indent is None else (",", ": ")
        return json.dumps(data, ensure_ascii=False, indent=indent, separators=separators) + "\n"
    except RecursionError:
        del data
        return document_json(doc.parse(), lambda field: _lumox_data.node_data(field, guess=typed), indent)


def members(node: _lumox.Node) -> list[tuple[str, list[_lumox.Node]]]:
    """The sections and fields below `node` grouped by name, in document order."""
    groups: dict[str, list[_lumox.Node]] = {}
    for child in node.children():
        kind = child.type()
        if kind is _lumox.NodeType.Field or kind is _lumox.NodeType.Section:
            groups.setdefault(child.path(), []).append(child)
    return list(groups.items())


def document_json(root: _lumox.Node, value_of: Callable[[_lumox.Node], object], indent: str | None) -> str:
    """The document as a JSON object, written level by level (the form for
    documents nested too deep for json.dumps): sections are objects, fields values,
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
