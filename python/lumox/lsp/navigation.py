"""Go to definition (a reference to the field it reads, an include path to
the file), find references of a field, and rename of a field with every
reference to it."""

from __future__ import annotations

import re
from typing import TYPE_CHECKING

from lsprotocol import types
from pygls.exceptions import JsonRpcException
from pygls.uris import from_fs_path

import _lumox

from lumox.lsp.analysis import Analysis
from lumox.lsp.includes import target
from lumox.lsp.outline import Reference, split_path

if TYPE_CHECKING:
    from lumox.lsp.server import LumoxServer

# Characters a field name may hold (slashes aside, which would move it).
_NAME = re.compile(r"[A-Za-z0-9_.:<>*+\-!]+")


def register(ls: LumoxServer) -> None:
    @ls.feature(types.TEXT_DOCUMENT_DEFINITION)
    def definition(ls: LumoxServer, params: types.DefinitionParams) -> list[types.Location] | None:
        analysis = ls.analysis(params.text_document.uri)
        offset = analysis.lines.offset(params.position)
        inc = analysis.outline.include_at(offset)
        if inc is not None:
            path = target(inc.path, analysis.directory)
            if not path.is_file():
                return None
            zero = types.Range(start=types.Position(line=0, character=0), end=types.Position(line=0, character=0))
            return [types.Location(uri=from_fs_path(str(path)), range=zero)]
        ref = analysis.outline.reference_at(offset)
        if ref is None:
            return None
        node = analysis.find(ref.path)
        if node is not None:
            loc = ls.node_location(analysis, node)
            return [loc] if loc is not None else None
        # Without a tree (the document has errors), the written field of that path.
        written = analysis.outline.fields_named(ref.path)
        if written:
            f = written[-1]
            return [types.Location(uri=analysis.uri, range=analysis.lines.range(f.start, f.end))]
        return None

    @ls.feature(types.TEXT_DOCUMENT_REFERENCES)
    def references(ls: LumoxServer, params: types.ReferenceParams) -> list[types.Location] | None:
        analysis = ls.analysis(params.text_document.uri)
        found = _target(analysis, analysis.lines.offset(params.position))
        if found is None:
            return None
        path, _ = found
        out = []
        if params.context.include_declaration:
            out += [analysis.lines.range(f.start, f.end) for f in analysis.outline.fields_named(path)]
        out += [analysis.lines.range(r.start, r.end) for r in _references_to(analysis, path)]
        return [types.Location(uri=analysis.uri, range=r) for r in out]

    @ls.feature(types.TEXT_DOCUMENT_PREPARE_RENAME)
    def prepare_rename(ls: LumoxServer, params: types.PrepareRenameParams) -> types.PrepareRenamePlaceholder | None:
        analysis = ls.analysis(params.text_document.uri)
        found = _target(analysis, analysis.lines.offset(params.position))
        if found is None:
            return None
        path, span = found
        _check_renamable(analysis, path)
        return types.PrepareRenamePlaceholder(range=analysis.lines.range(*span), placeholder=split_path(path)[-1])

    @ls.feature(types.TEXT_DOCUMENT_RENAME)
    def rename(ls: LumoxServer, params: types.RenameParams) -> types.WorkspaceEdit | None:
        analysis = ls.analysis(params.text_document.uri)
        found = _target(analysis, analysis.lines.offset(params.position))
        if found is None:
            return None
        path, _ = found
        new = params.new_name
        if not _NAME.fullmatch(new) or new == "!include":
            raise refused(f"'{new}' cannot be a field name: use letters, digits and _ . : < > * + - !")
        _check_renamable(analysis, path)
        edits = []
        for f in analysis.outline.fields_named(path):
            start, end = f.last_piece()
            edits.append(types.TextEdit(range=analysis.lines.range(start, end), new_text=new))
        for r in _references_to(analysis, path):
            # The last component of the written path is the field's own name.
            text = analysis.text[r.start : r.end]
            piece = split_path(text)[-1]
            at = r.start + text.rfind(piece)
            edits.append(types.TextEdit(range=analysis.lines.range(at, at + len(piece)), new_text=new))
        return types.WorkspaceEdit(changes={analysis.uri: edits})


def refused(message: str) -> JsonRpcException:
    return JsonRpcException(message=message, code=types.LSPErrorCodes.RequestFailed)


def _target(analysis: Analysis, offset: int) -> tuple[str, tuple[int, int]] | None:
    """The full path of the field under the cursor (its name, or a
    reference to it) and the span of its own name there."""
    outline = analysis.outline
    f = outline.field_at(offset)
    if f is not None:
        return f.fullpath, f.last_piece()
    ref = outline.reference_at(offset)
    if ref is None or " " in ref.path:
        return None
    node = analysis.find(ref.path)
    if node is not None and node.type() is not _lumox.NodeType.Field:
        return None
    piece = split_path(ref.path)[-1]
    at = ref.start + analysis.text[ref.start : ref.end].rfind(piece)
    return "/".join(split_path(ref.path)), (at, at + len(piece))


def _same(a: _lumox.Node | None, b: _lumox.Node | None) -> bool:
    if a is None or b is None:
        return False
    return (a.line(), a.column(), str(a.filename)) == (b.line(), b.column(), str(b.filename))


def _references_to(analysis: Analysis, path: str) -> list[Reference]:
    """The references of the document that read the field at `path`: with a
    tree, those that find the same node; without one, those that name the
    same path."""
    refs = analysis.outline.references
    node = analysis.find(path)
    if node is not None:
        return [r for r in refs if "/".join(split_path(r.path)) == path or _same(analysis.find(r.path), node)]
    return [r for r in refs if "/".join(split_path(r.path)) == path]


def _check_renamable(analysis: Analysis, path: str) -> None:
    written = analysis.outline.fields_named(path)
    if not written:
        node = analysis.find(path)
        where = f" (it comes from '{node.filename}')" if node is not None else ""
        raise refused(f"'{path}' is not defined in this document{where}: rename it where it is written")
