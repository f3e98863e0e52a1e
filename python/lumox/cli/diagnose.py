"""Everything `check` finds wrong with a document, as data."""

from __future__ import annotations

from .diagnostics import Diagnostic, failures
from .document import Document


def diagnose(doc: Document) -> list[Diagnostic]:
    """The document's diagnostics, in the order they are reported."""

    def check() -> None:
        doc.parse().render()  # render: every text of the document must be UTF-8

    return failures(doc, check) or []
