"""The language server object: documents, their analyses, and the places
of nodes in any file; each group of protocol features registers itself
from a module of its own."""

from __future__ import annotations

import os
import sys
from pathlib import Path

from lsprotocol import types
from pygls.lsp.server import LanguageServer
from pygls.uris import from_fs_path, to_fs_path

import _lumox

from lumox.lsp.analysis import Analysis
from lumox.lsp.documents import Document, use_documents
from lumox.lsp.positions import Lines

VERSION = "0.1.0"


class LumoxServer(LanguageServer):
    def __init__(self) -> None:
        super().__init__("lumox", VERSION, text_document_sync_kind=types.TextDocumentSyncKind.Incremental)
        self.analyses: dict[str, Analysis] = {}
        self.settings: dict[str, object] = {}
        self._files: dict[str, tuple[float, Lines]] = {}

    # ---- documents ------------------------------------------------------------

    def analysis(self, uri: str) -> Analysis:
        """The analysis of the current version of an open document."""
        doc = self.workspace.get_text_document(uri)
        known = self.analyses.get(uri)
        text = doc.source
        if known is not None and known.version == doc.version and known.text is text:
            return known
        lines = doc.index if isinstance(doc, Document) else Lines(text, self.workspace.position_codec)
        fresh = Analysis(uri, to_fs_path(uri) if uri.startswith("file:") else None, text, doc.version, lines)
        self.analyses[uri] = fresh
        return fresh

    def configure(self, settings: object) -> None:
        """Takes the settings, given plainly or under the key `lumox`:
        `schema` (the schema of documents without a `#:schema` line) and
        `maxItemsComputed` (the most symbols or folding ranges an answer
        holds)."""
        if isinstance(settings, dict):
            inner = settings.get("lumox", settings)
            if isinstance(inner, dict):
                self.settings = dict(inner)

    def schema_setting(self) -> str | None:
        setting = self.settings.get("schema")
        return setting if isinstance(setting, str) and setting else None

    def max_items(self) -> int:
        """How many symbols or folding ranges a request answers at most."""
        limit = self.settings.get("maxItemsComputed")
        return limit if isinstance(limit, int) and limit > 0 else 5000

    def forget(self, uri: str) -> None:
        self.analyses.pop(uri, None)

    def lines_of_file(self, path: Path) -> Lines | None:
        """Lines of another file: its open editor buffer if it has one, else
        the file on disk (kept while its modification time holds)."""
        uri = from_fs_path(str(path))
        if uri in self.workspace.text_documents:
            return self.analysis(uri).lines
        try:
            stamp = path.stat().st_mtime
        except OSError:
            return None
        cached = self._files.get(str(path))
        if cached is not None and cached[0] == stamp:
            return cached[1]
        try:
            text = path.read_bytes().decode("utf-8", errors="replace")
        except OSError:
            return None
        lines = Lines(text, self.workspace.position_codec)
        if len(self._files) > 64:
            self._files.clear()
        self._files[str(path)] = (stamp, lines)
        return lines

    # ---- places ---------------------------------------------------------------

    def node_location(self, analysis: Analysis, node: _lumox.Node) -> types.Location | None:
        """Where a node of the library's tree was written: in the document
        itself, or in a file it includes."""
        if analysis.in_this_document(node):
            lines, uri = analysis.lines, analysis.uri
            start = lines.from_library(node.line(), node.column())
            written = analysis.outline.field_at(start)
            if written is not None and written.start == start:
                return types.Location(uri=uri, range=lines.range(written.start, written.end))
        else:
            path = Path(str(node.filename))
            if not path.is_absolute() and analysis.directory is not None:
                path = analysis.directory / path
            other = self.lines_of_file(path)
            if other is None:
                return None
            lines, uri = other, from_fs_path(str(path)) or str(path)
        start = lines.from_library(node.line(), node.column())
        return types.Location(uri=uri, range=lines.range(start, start + len(node.path())))


def build() -> LumoxServer:
    from lumox.lsp import completion, diagnostics, formatting, hover, navigation, symbols

    server = LumoxServer()

    @server.feature(types.INITIALIZE)
    def initialize(ls: LumoxServer, params: types.InitializeParams) -> None:
        use_documents(ls.workspace)
        ls.configure(params.initialization_options)

    @server.feature(types.WORKSPACE_DID_CHANGE_CONFIGURATION)
    def did_change_configuration(ls: LumoxServer, params: types.DidChangeConfigurationParams) -> None:
        ls.configure(params.settings)
        ls.analyses.clear()

    for module in (diagnostics, hover, navigation, completion, symbols, formatting):
        module.register(server)
    return server


def main(argv: list[str] | None = None) -> int:
    # Some editors pass --stdio, the only transport there is.
    args = [a for a in (sys.argv[1:] if argv is None else argv) if a != "--stdio"]
    if args and args[0] in ("-h", "--help"):
        print("usage: lumox lsp\n\nRuns the lumox language server on standard input and output.")
        return 0
    if args and args[0] == "--version":
        print(f"lumox lsp {VERSION}")
        return 0
    # The server speaks on standard output: nothing else may write there.
    os.environ.setdefault("PYTHONIOENCODING", "utf-8")
    build().start_io()
    return 0
