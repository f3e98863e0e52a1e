"""Completion: inside `${…}`, the commands and the section and field paths
of the document (component by component), environment variables after
`env`; at the start of a line, the field names the schema allows in the
section there."""

from __future__ import annotations

import os
import re
from typing import TYPE_CHECKING, cast

from lsprotocol import types

import _lumox

from lumox.lsp import schema as schema_mod
from lumox.lsp.analysis import Analysis
from lumox.lsp.outline import split_path
from lumox.syntax import COMMANDS

if TYPE_CHECKING:
    from lumox.lsp.server import LumoxServer

_NAME_PREFIX = re.compile(r"[ \t]*([A-Za-z0-9_./:<>*+\-!]*)")


def register(ls: LumoxServer) -> None:
    options = types.CompletionOptions(trigger_characters=["{", "/", " "])

    @ls.feature(types.TEXT_DOCUMENT_COMPLETION, options)
    def completion(ls: LumoxServer, params: types.CompletionParams) -> types.CompletionList | None:
        analysis = ls.analysis(params.text_document.uri)
        lines = analysis.lines
        offset = lines.offset(params.position)
        line = lines.line_of(offset)
        prefix = analysis.text[lines.starts[line] : offset]
        items = _in_brace(analysis, prefix, offset)
        if items is None:
            items = _field_names(ls, analysis, prefix, offset)
        if items is None:
            return None
        return types.CompletionList(is_incomplete=False, items=items)


def _open_brace(prefix: str) -> int:
    """Index in `prefix` of the innermost `${` still open at its end, or -1."""
    if prefix.lstrip().startswith("#"):
        return -1
    stack: list[int] = []
    i = 0
    while i < len(prefix):
        if prefix.startswith("${", i):
            stack.append(i)
            i += 2
            continue
        if prefix[i] == "}" and stack:
            stack.pop()
        i += 1
    return stack[-1] if stack else -1


def _in_brace(analysis: Analysis, prefix: str, offset: int) -> list[types.CompletionItem] | None:
    at = _open_brace(prefix)
    if at < 0:
        return None
    body = prefix[at + 2 :]
    words = body.replace("\t", " ").split(" ")
    typed = words[-1]
    earlier = [w for w in words[:-1] if w]
    start = offset - len(typed)
    if not earlier:
        items = [_item(analysis, c, types.CompletionItemKind.Keyword, start, offset, "command") for c in COMMANDS]
        return items + _paths(analysis, typed, start, offset)
    if len(earlier) == 1 and earlier[0] == "replace":
        return _paths(analysis, typed, start, offset)
    if len(earlier) == 1 and earlier[0] == "env":
        return [
            _item(analysis, name, types.CompletionItemKind.Variable, start, offset, "environment variable")
            for name in sorted(os.environ)
        ]
    return []


def _item(analysis: Analysis, label: str, kind: types.CompletionItemKind, start: int, offset: int, detail: str) -> types.CompletionItem:
    return types.CompletionItem(
        label=label,
        kind=kind,
        detail=detail,
        text_edit=types.TextEdit(range=analysis.lines.range(start, offset), new_text=label),
    )


def _paths(analysis: Analysis, typed: str, start: int, offset: int) -> list[types.CompletionItem]:
    """The names below the section the typed path has reached so far."""
    parent, _, partial = typed.rpartition("/")
    replace_from = offset - len(partial)
    edit_range = analysis.lines.range(replace_from, offset)
    names: dict[str, tuple[bool, str]] = {}
    tree = analysis.tree
    if tree is not None:
        node = cast("_lumox.Node | None", tree.find(parent)) if parent else tree
        if node is not None:
            for child in node.children():
                kind = child.type()
                if kind is _lumox.NodeType.Section:
                    names.setdefault(child.path(), (True, ""))
                elif kind is _lumox.NodeType.Field:
                    names.setdefault(child.path(), (False, child.raw_val()))
    else:
        base = split_path(parent) if parent else []
        for s in analysis.outline.sections:
            if s.path[: len(base)] == base and len(s.path) > len(base):
                names.setdefault(s.path[len(base)], (True, ""))
        for f in analysis.outline.fields:
            if f.path[: len(base)] == base and len(f.path) > len(base):
                deeper = len(f.path) > len(base) + 1
                names.setdefault(f.path[len(base)], (deeper, "" if deeper else f.value))
    items = []
    for name, (is_section, value) in names.items():
        text = name + "/" if is_section else name
        items.append(
            types.CompletionItem(
                label=name,
                kind=types.CompletionItemKind.Module if is_section else types.CompletionItemKind.Field,
                detail="section" if is_section else value,
                text_edit=types.TextEdit(range=edit_range, new_text=text),
                command=types.Command(title="paths", command="editor.action.triggerSuggest") if is_section else None,
            )
        )
    return items


def _field_names(ls: LumoxServer, analysis: Analysis, prefix: str, offset: int) -> list[types.CompletionItem] | None:
    m = _NAME_PREFIX.fullmatch(prefix)
    if m is None:
        return None
    root = schema_mod.load(schema_mod.schema_path(analysis.text, analysis.directory, ls.schema_setting()))
    if root is None:
        return None
    typed = m.group(1)
    section = analysis.outline.section_at(offset)
    base = list(section.path) if section is not None else []
    parent, _, partial = typed.rpartition("/")
    base += split_path(parent) if parent else []
    present = {f.path[-1] for f in analysis.outline.fields if f.path[:-1] == base}
    edit_range = analysis.lines.range(offset - len(partial), offset)
    items = []
    for name, node in schema_mod.properties(root, base).items():
        if name in present:
            continue
        is_object = node.get("type") == "object" or "properties" in node
        description = node.get("description") if isinstance(node.get("description"), str) else None
        items.append(
            types.CompletionItem(
                label=name,
                kind=types.CompletionItemKind.Module if is_object else types.CompletionItemKind.Field,
                detail=schema_mod.type_text(node),
                documentation=description,
                text_edit=types.TextEdit(range=edit_range, new_text=name + ("/" if is_object else " = ")),
            )
        )
    return items
