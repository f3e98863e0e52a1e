"""Everything `check` finds wrong with a document, as data: the library's
messages with notes that point at their cause, every brace expression that
fails to read, and warnings about values that read otherwise than they look."""

from __future__ import annotations

from pathlib import Path

import _lumox

from . import causes, references, shadowing
from .diagnostics import Diagnostic, failures, from_error, relabel
from .document import Document, has_include
from .schema import Schema, violations
from .sources import Sources


def diagnose(doc: Document, schema: Schema | None = None) -> list[Diagnostic]:
    """The document's diagnostics, in the order they are reported, placed in
    the numbering of their own files; with a schema, its violations too."""
    try:
        root = doc.parse()
    except _lumox.Error as e:
        found = from_error(e)
        try:
            causes.explain(Sources(doc), found)
        except OSError:
            pass  # a file vanished since the parse: no notes
        return [relabel(doc, d) for d in found]
    except UnicodeDecodeError:
        return failures(doc, doc.parse) or []
    includes = has_include(doc.data())
    # Every text of the document must be UTF-8 (fmt could not print it
    # otherwise); without includes all of it comes from the text itself.
    problems = failures(doc, root.render if includes else lambda: doc.combined().decode("utf-8"))
    if problems:
        return problems
    sources = Sources(doc)
    found = references.check(root, sources)
    if includes:
        found += shadowing.check(root, sources)
    if schema is not None:
        found += violations(schema, root, Path(doc.name))
    return [relabel(doc, d) for d in found]
