"""Hover: on a field's name, or on a reference `${path}`, the value as read
(brace expressions expanded), its type under the schema, and where it
comes from: the line that defines it, the include it came through, the
`:=` that replaced it or that it applies."""

from __future__ import annotations

from pathlib import Path
from typing import TYPE_CHECKING

from lsprotocol import types

import _lumox

from lumox.lsp import schema as schema_mod
from lumox.lsp.analysis import Analysis
from lumox.lsp.includes import directive_for
from lumox.lsp.outline import Field

if TYPE_CHECKING:
    from lumox.lsp.server import LumoxServer


def register(ls: LumoxServer) -> None:
    @ls.feature(types.TEXT_DOCUMENT_HOVER)
    def hover(ls: LumoxServer, params: types.HoverParams) -> types.Hover | None:
        analysis = ls.analysis(params.text_document.uri)
        offset = analysis.lines.offset(params.position)
        outline = analysis.outline
        f = outline.field_at(offset)
        if f is not None:
            text = describe_field(ls, analysis, f)
            start, end = f.start, f.end
        else:
            ref = outline.reference_at(offset)
            if ref is None:
                return None
            text = describe_reference(ls, analysis, ref.path)
            start, end = ref.start, ref.end
        return types.Hover(
            contents=types.MarkupContent(kind=types.MarkupKind.Markdown, value=text),
            range=analysis.lines.range(start, end),
        )


_SHOWN = 400  # characters of a value shown; a longer one is cut


def _code(text: str) -> str:
    """Inline code that survives backquotes and line ends in the value."""
    if len(text) > _SHOWN:
        text = text[:_SHOWN] + f"… ({len(text)} characters)"
    text = text.replace("\n", "⏎")
    fence = "``" if "`" in text else "`"
    pad = " " if text.startswith("`") or text.endswith("`") or not text else ""
    return f"{fence}{pad}{text}{pad}{fence}"


def _read(node: _lumox.Node) -> str:
    try:
        return _code(node.param_str())
    except _lumox.Error as e:
        messages = getattr(e, "messages", None)
        return f"cannot be read: {messages[0].message if messages else e}"
    except UnicodeError:
        return "cannot be read: not valid UTF-8"


def _type_line(ls: LumoxServer, analysis: Analysis, path: list[str]) -> str | None:
    root = schema_mod.load(schema_mod.schema_path(analysis.text, analysis.directory, ls.schema_setting()))
    if root is None:
        return None
    node = schema_mod.at(root, path)
    if node is None:
        return "type: not in the schema"
    kind = schema_mod.type_text(node)
    line = f"type: {kind}" if kind else None
    description = node.get("description")
    if isinstance(description, str):
        line = f"{line}\n\n{description}" if line else description
    return line


def _origin(ls: LumoxServer, analysis: Analysis, node: _lumox.Node) -> str:
    """Where a node of the tree was written, in words."""
    if analysis.in_this_document(node):
        return f"defined at line {node.line()}"
    name = Path(str(node.filename))
    text = f"defined in `{_shown(analysis, name)}` at line {node.line()}"
    directive = directive_for(ls, analysis, name)
    if directive is not None:
        line = analysis.lines.line_of(directive.start) + 1
        text += f", included through `!include {directive.path}` at line {line}"
    return text


def _shown(analysis: Analysis, path: Path) -> str:
    if analysis.directory is not None:
        try:
            return str(path.relative_to(analysis.directory))
        except ValueError:
            pass
    return str(path)


def describe_field(ls: LumoxServer, analysis: Analysis, f: Field) -> str:
    out = [f"**{f.fullpath}**"]
    node = analysis.native_field(f)
    line_of = analysis.lines.line_of
    if node is not None:
        out.append(f"value: {_read(node)}")
        if "${" in f.value and not f.verbatim:
            out.append(f"written: {_code(f.value)}")
    type_line = _type_line(ls, analysis, f.path)
    if type_line:
        out.append(type_line)
    own_line = line_of(f.start) + 1
    earlier = [g for g in analysis.outline.fields_named(f.fullpath) if g.start < f.start]
    if node is not None:
        out.append(f"defined at line {own_line}")
        if f.override and earlier:
            out.append(f"replaces the value of line {line_of(earlier[-1].start) + 1} (`:=`)")
        found = analysis.find(f.fullpath)
        if found is not None and (found.line(), found.column(), str(found.filename)) != (
            node.line(),
            node.column(),
            str(node.filename),
        ):
            out.append(f"note: `{f.fullpath}` reads the field {_origin(ls, analysis, found)} instead")
    elif analysis.root is None:
        out.append(f"written at line {own_line} (the document has errors: its value is not known)")
    else:
        found = analysis.find(f.fullpath)
        if found is not None and found.type() is _lumox.NodeType.Field:
            out.append(f"replaced: reads give {_read(found)}, {_origin(ls, analysis, found)}")
        else:
            out.append(f"written at line {own_line}; not in the tree as read")
    return "\n\n".join(out)


def describe_reference(ls: LumoxServer, analysis: Analysis, path: str) -> str:
    out = [f"**{path}**"]
    node = analysis.find(path)
    if node is None:
        if analysis.tree is None:
            out.append("the document has errors: the reference cannot be followed")
        else:
            out.append(f"no parameter '{path}' in the document")
        return "\n\n".join(out)
    if node.type() is not _lumox.NodeType.Field:
        out.append("a section: it has no value")
    else:
        out.append(f"value: {_read(node)}")
        type_line = _type_line(ls, analysis, path.split("/"))
        if type_line:
            out.append(type_line)
    out.append(_origin(ls, analysis, node))
    return "\n\n".join(out)
