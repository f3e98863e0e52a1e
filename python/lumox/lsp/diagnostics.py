"""Diagnostics, published on open, on every change and on save (a save may
change what another open document includes): the command line's checks
where the package has them, the parse's messages otherwise.

Changes that come in quick succession are coalesced: a document is
analysed once the messages queued before it have been read, and only if no
newer version arrived meanwhile. The checks read every brace expression of
the document; for a large document they wait until it has not changed for
a moment, and the parse's messages are published at once meanwhile.
"""

from __future__ import annotations

import asyncio
import re
from dataclasses import dataclass
from pathlib import Path
from typing import TYPE_CHECKING

from lsprotocol import types
from pygls.uris import from_fs_path

from lumox.lsp import checks
from lumox.lsp.analysis import Analysis
from lumox.lsp.includes import directive_for
from lumox.lsp.positions import Lines

if TYPE_CHECKING:
    from lumox.lsp.server import LumoxServer

SOURCE = "lumox"
_WORD = re.compile(r"[^\s]+")
LARGE = 256 * 1024  # characters from which the checks wait for a pause
QUIET = 0.3  # seconds without a change that count as a pause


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
        if len(ls.workspace.get_text_document(uri).source) < LARGE or not checks.available():
            publish(ls, uri)
            return
        publish(ls, uri, checked=False)
        await asyncio.sleep(QUIET)  # cancelled by the next change
        if uri in ls.workspace.text_documents:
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


def publish(ls: LumoxServer, uri: str, checked: bool = True) -> None:
    analysis = ls.analysis(uri)
    ls.text_document_publish_diagnostics(
        types.PublishDiagnosticsParams(
            uri=uri, diagnostics=diagnostics(ls, analysis, checked), version=analysis.version
        )
    )


def diagnostics(ls: LumoxServer, analysis: Analysis, checked: bool = True) -> list[types.Diagnostic]:
    """The command line's diagnostics of the document where the package has
    them (parse messages with notes that point at their cause, brace
    expressions that fail to read, warnings, schema violations), unless
    `checked` is false; the parse's messages otherwise."""
    found = checks.diagnose(ls, analysis) if checked else None
    if found is not None:
        return [convert(ls, analysis, f) for f in found]
    found = [
        Finding(m.filename, m.line, m.column, None, m.message, types.DiagnosticSeverity.Error, [])
        for m in analysis.messages
    ]
    if analysis.error is not None and not found:
        found.append(Finding(None, 0, 0, None, str(analysis.error), types.DiagnosticSeverity.Error, []))
    return [convert(ls, analysis, f) for f in found]


@dataclass
class Finding:
    """A diagnostic as the library and the command line place it: file,
    line and byte column from 1 (0 for none), and notes of the same kind."""

    filename: Path | None
    line: int
    column: int
    end: tuple[int, int] | None
    message: str
    severity: types.DiagnosticSeverity
    notes: list[Finding]


def _is_this(filename: Path | None) -> bool:
    return filename is None or str(filename) in ("", ".")


def _range(lines: Lines, f: Finding) -> types.Range:
    if f.end is not None and f.line > 0 and f.end >= (f.line, f.column):
        return lines.range(lines.from_library(f.line, f.column), lines.from_library(*f.end))
    return _word_range(lines, f.line, f.column)


def convert(ls: LumoxServer, analysis: Analysis, f: Finding) -> types.Diagnostic:
    """The protocol's diagnostic of a finding. One about an included file is
    shown at the directive that brings the file in, and points into it."""
    lines = analysis.lines
    related = [r for r in (_related(ls, analysis, n) for n in f.notes) if r is not None]
    if _is_this(f.filename):
        return types.Diagnostic(
            range=_range(lines, f),
            message=f.message,
            severity=f.severity,
            source=SOURCE,
            related_information=related or None,
        )
    path = _absolute(analysis, f.filename)
    directive = directive_for(ls, analysis, path)
    if directive is not None:
        where = lines.range(directive.start, directive.path_end)
        shown = directive.path
    else:
        where = lines.range(0, 0)
        shown = str(f.filename)
    inside = _related(ls, analysis, f)
    place = f"{f.line}:{f.column}: " if f.line > 0 else ""
    return types.Diagnostic(
        range=where,
        message=f"in included file '{shown}': {place}{f.message}",
        severity=f.severity,
        source=SOURCE,
        related_information=([inside] if inside is not None else []) + related or None,
    )


def _absolute(analysis: Analysis, filename: Path | None) -> Path:
    path = Path(str(filename))
    if not path.is_absolute() and analysis.directory is not None:
        path = analysis.directory / path
    return path


def _related(ls: LumoxServer, analysis: Analysis, f: Finding) -> types.DiagnosticRelatedInformation | None:
    """A note, or a finding inside another file, as a place and a message."""
    if _is_this(f.filename):
        return types.DiagnosticRelatedInformation(
            location=types.Location(uri=analysis.uri, range=_range(analysis.lines, f)), message=f.message
        )
    path = _absolute(analysis, f.filename)
    other = ls.lines_of_file(path)
    if other is None or f.line <= 0:
        return None
    uri = from_fs_path(str(path)) or str(path)
    return types.DiagnosticRelatedInformation(
        location=types.Location(uri=uri, range=_range(other, f)), message=f.message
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
