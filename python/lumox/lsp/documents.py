"""Open documents: their text, kept in step with the editor's changes, and
the line index of that text.

An incremental change is applied through the line index, which is then
updated rather than rebuilt, so an edit of a large document costs little.
Lines end at line feeds only, as for the library: a form feed or a
carriage return alone inside a line does not start a new one.
"""

from __future__ import annotations

from lsprotocol import types
from pygls.workspace import TextDocument, Workspace

from lumox.lsp.positions import Lines


class Document(TextDocument):
    _index: Lines | None = None

    @property
    def index(self) -> Lines:
        """The line index of the current text."""
        source = self.source
        if self._index is None or self._index.text is not source:
            self._index = Lines(source, self.position_codec)
        return self._index

    def apply_change(self, change: types.TextDocumentContentChangeEvent) -> None:
        if isinstance(change, types.TextDocumentContentChangePartial) and not self._is_sync_kind_full:
            index = self.index
            start = index.offset(change.range.start)
            end = max(start, index.offset(change.range.end))
            self._index = index.edited(start, end, change.text)
            self._source = self._index.text
            return
        super().apply_change(change)


def use_documents(workspace: Workspace) -> None:
    """Makes `workspace` keep its text documents as `Document`s."""

    def create(
        doc_uri: str, source: str | None = None, version: int | None = None, language_id: str | None = None
    ) -> TextDocument:
        return Document(
            doc_uri,
            source=source,
            version=version,
            language_id=language_id,
            sync_kind=workspace._sync_kind,
            position_codec=workspace.position_codec,
        )

    workspace._create_text_document = create  # type: ignore[method-assign]
