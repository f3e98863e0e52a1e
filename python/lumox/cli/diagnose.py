"""Everything `check` finds wrong with a document, as data: the library's
messages with notes that point at their cause, every brace expression that
fails to read, and warnings about values that read otherwise than they look."""

from __future__ import annotations

import os
from pathlib import Path
from types import ModuleType

import _lumox

from . import causes, references, shadowing
from .braces import expressions
from .diagnostics import Diagnostic, failures, from_error, relabel
from .schema_native import Scan
from .document import Document, has_include
from .schema import Schema, check_document, violations
from .sources import Sources

_native: ModuleType | None
try:
    import _lumox_check as _native
except ImportError:  # a build without it: every check takes the full pass
    _native = None


def diagnose(doc: Document, schema: Schema | None = None) -> list[Diagnostic]:
    """The document's diagnostics, in the order they are reported, placed in
    the numbering of their own files; with a schema, its violations too."""
    if schema is None and _clean(doc):
        return []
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
    schema_found: list[Diagnostic] | None = None
    if schema is not None:
        try:
            schema_found, scan = check_document(schema, root, Path(doc.name))
        except UnicodeDecodeError:
            pass  # text that is not UTF-8: reported below
        else:
            if _clean(doc, root, scan):
                return [relabel(doc, d) for d in schema_found]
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
        found += schema_found if schema_found is not None else violations(schema, root, Path(doc.name))
    return [relabel(doc, d) for d in found]


def _clean(doc: Document, root: _lumox.Node | None = None, scan: Scan | None = None) -> bool:
    """Whether one native pass finds nothing to report: the text is UTF-8,
    it parses, includes nothing, every brace expression reads and names no
    unset environment variable. The full pass, which builds every message,
    runs only when this is not so. With `root`, the pass takes the tree
    parsed already instead of parsing; with `scan`, its findings are given
    (the schema check made them on its way)."""
    if _native is None or doc.text is not None:
        return False
    try:
        doc.combined().decode("utf-8")
        if scan is not None:
            result = scan
        elif root is None:
            result = _native.resolve(doc.name, doc.pre, doc.post)
        else:
            result = _native.resolve_tree(root, doc.name)
    except (OSError, UnicodeError, ValueError, TypeError):
        return False
    if result is None:
        return False
    failed, other_files, env_values = result
    if failed or other_files:
        return False
    for value in env_values:
        for e in expressions(value.decode("utf-8", "replace")):
            if any(x.head == "env" and x.args and x.args[0] not in os.environ for x in e.walk()):
                return False
    return True
