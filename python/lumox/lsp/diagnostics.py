"""Diagnostics: the parse's messages, published on open, on every change
and on save (a save may change what another open document includes).

Changes that come in quick succession are coalesced: a document is
analysed once the messages queued before it have been read, and only if no
newer version arrived meanwhile.
"""

from __future__ import annotations

import asyncio
import re
from pathlib import Path
from typing import TYPE_CHECKING

from lsprotocol import types
from pygls.uris import from_fs_path

import _lumox

from lumox.lsp.analysis import Analysis
from lumox.lsp.includes import directive_for
from lumox.lsp.positions import Lines

if TYPE_CHECKING:
    from lumox.lsp.server import LumoxServer

SOURCE = "lumox"
_WORD = re.compile(r"[^\s]+")


def register(ls: LumoxServer) -> None:
    pending: dict[str, asyncio.Task[None]] = {}

    def schedule(uri: str) -> None:
        task = pending.get(uri)
        if task is not None and not task.done():
            task.cancel()
        pending[uri] = asyncio.ensure_future(publish_later(uri))

    async def publish_later(uri: str) -> None:
        await asyncio.sleep(0)
        if uri not in ls.workspace.text_documents:
            return
        publish(ls, uri)

    @ls.feature(types.TEXT_DOCUMENT_DID_OPEN)
    def did_open(ls: LumoxServer, params: types.DidOpenTextDocumentParams) -> None:
        publish(ls, params.text_document.uri)

    @ls.feature(types.TEXT_DOCUMENT_DID_CHANGE)
    def did_change(ls: LumoxServer, params: types.DidChangeTextDocumentParams) -> None:
        schedule(params.text_document.uri)

    @ls.feature(types.TEXT_DOCUMENT_DID_SAVE)
    def did_save(ls: LumoxServer, params: types.DidSaveTextDocumentParams) -> None:
        # Other documents may include the one saved: look at all again.
        ls.analyses.clear()
        for uri in list(ls.workspace.text_documents):
            schedule(uri)

    @ls.feature(types.TEXT_DOCUMENT_DID_CLOSE)
    def did_close(ls: LumoxServer, params: types.DidCloseTextDocumentParams) -> None:
        uri = params.text_document.uri
        ls.forget(uri)
        ls.text_document_publish_diagnostics(types.PublishDiagnosticsParams(uri=uri, diagnostics=[]))


def publish(ls: LumoxServer, uri: str) -> None:
    analysis = ls.analysis(uri)
    ls.text_document_publish_diagnostics(
        types.PublishDiagnosticsParams(uri=uri, diagnostics=diagnostics(ls, analysis), version=analysis.version)
    )


def diagnostics(ls: LumoxServer, analysis: Analysis) -> list[types.Diagnostic]:
    return [_parse_message(ls, analysis, m) for m in analysis.messages]


def _parse_message(ls: LumoxServer, analysis: Analysis, m: _lumox.ErrorMessage) -> types.Diagnostic:
    lines = analysis.lines
    name = str(m.filename)
    if name in ("", "."):
        return types.Diagnostic(
            range=_word_range(lines, m.line, m.column),
            message=m.message,
            severity=types.DiagnosticSeverity.Error,
            source=SOURCE,
        )
    # A message about an included file is shown at the directive that brought
    # it in, and points into that file.
    path = Path(name)
    if not path.is_absolute() and analysis.directory is not None:
        path = analysis.directory / path
    directive = directive_for(ls, analysis, path)
    if directive is not None:
        where = lines.range(directive.start, directive.path_end)
        shown = directive.path
    else:
        where = lines.range(0, 0)
        shown = name
    related = []
    other = ls.lines_of_file(path)
    if other is not None and m.line > 0:
        related.append(
            types.DiagnosticRelatedInformation(
                location=types.Location(uri=from_fs_path(str(path)), range=_word_range(other, m.line, m.column)),
                message=m.message,
            )
        )
    place = f"{m.line}:{m.column}: " if m.line > 0 else ""
    return types.Diagnostic(
        range=where,
        message=f"in included file '{shown}': {place}{m.message}",
        severity=types.DiagnosticSeverity.Error,
        source=SOURCE,
        related_information=related or None,
    )


def _word_range(lines: Lines, line: int, column: int) -> types.Range:
    """The range of the word a library location points at; an empty range
    at the end of the text, and the first line for an unlocated message."""
    if line <= 0:
        return lines.range(0, 0)
    start = lines.from_library(line, column)
    m = _WORD.match(lines.text, start)
    end = start if m is None else m.end()
    return lines.range(start, end)
