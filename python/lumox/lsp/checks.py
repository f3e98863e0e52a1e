"""The command line's checks of a document, run on the editor's buffer:
everything `lumox check` reports (parse messages with notes pointing at
their cause, brace expressions that fail to read, warnings), and the
violations of the document's schema (`#:schema PATH` on its first line, or
the setting `schema`).

The buffer is handed over as text with the parse the server already made,
so a check costs no second parse.
"""

from __future__ import annotations

import importlib
import inspect
from pathlib import Path
from types import ModuleType
from typing import TYPE_CHECKING, Any

from lsprotocol import types

import _lumox

from lumox.lsp import schema as schema_mod
from lumox.lsp.analysis import Analysis, working_directory

if TYPE_CHECKING:
    from lumox.lsp.diagnostics import Finding
    from lumox.lsp.server import LumoxServer

_SEVERITY = {
    "error": types.DiagnosticSeverity.Error,
    "warning": types.DiagnosticSeverity.Warning,
    "note": types.DiagnosticSeverity.Information,
}


def _modules() -> tuple[ModuleType, ModuleType, ModuleType, ModuleType] | None:
    """The command line's diagnose, document, diagnostics and schema
    modules, when they can check a text in memory."""
    try:
        diagnose = importlib.import_module("lumox.cli.diagnose")
        document = importlib.import_module("lumox.cli.document")
        diagnostics = importlib.import_module("lumox.cli.diagnostics")
        schema = importlib.import_module("lumox.cli.schema")
    except ImportError:
        return None
    if "text" not in inspect.signature(document.Document).parameters:
        return None
    return diagnose, document, diagnostics, schema


_cli = _modules()
_schemas: dict[str, tuple[float, Any]] = {}


def available() -> bool:
    return _cli is not None


def diagnose(ls: LumoxServer, analysis: Analysis) -> list[Finding] | None:
    """The findings of the command line's checks, or None where this
    package has no such checks."""
    if _cli is None:
        return None
    from lumox.lsp.diagnostics import Finding

    cli_diagnose, _, cli_diagnostics, cli_schema = _cli
    name = str(analysis.path) if analysis.path is not None else "untitled.i"
    doc = _buffer_class()(name, text=analysis.text.encode("utf-8", "surrogatepass"))
    doc.analysis = analysis
    found: list[Finding] = []
    schema = None
    path = schema_mod.schema_path(analysis.text, analysis.directory, ls.schema_setting())
    if path is not None:
        try:
            schema = _load_schema(cli_schema, path)
        except cli_diagnostics.Failure as e:
            # Shown on the first line, where the schema is named.
            for d in e.diagnostics:
                place = f"{d.line}:{d.column}: " if d.line > 0 else ""
                message = f"schema '{path}': {place}{d.message}"
                found.append(Finding(None, 1, 1, None, message, types.DiagnosticSeverity.Error, []))
        except cli_schema.Unavailable as e:
            found.append(Finding(None, 1, 1, None, str(e), types.DiagnosticSeverity.Warning, []))
    with working_directory(analysis.directory):
        try:
            found += [_finding(d) for d in cli_diagnose.diagnose(doc, schema)]
        except cli_diagnostics.Failure as e:
            found += [_finding(d) for d in e.diagnostics]
        finally:
            # The parse error, raised again for the checks, would keep their
            # frames (and through them the document) in its traceback.
            if analysis.error is not None:
                analysis.error.__traceback__ = None
            doc.analysis = None
    return found


def _buffer_class() -> Any:
    """The command line's document, parsed once already: by the server."""
    global _Buffer
    if _Buffer is None:
        assert _cli is not None

        class Buffer(_cli[1].Document):  # type: ignore[misc]
            analysis: Analysis

            def parse(self) -> _lumox.Node:
                if self.analysis.root is not None:
                    return self.analysis.root
                assert self.analysis.error is not None
                raise self.analysis.error

        _Buffer = Buffer
    return _Buffer


_Buffer: Any = None


def _load_schema(cli_schema: ModuleType, path: Path) -> Any:
    """The schema at `path`, loaded again only when the file changed."""
    stamp = path.stat().st_mtime if path.exists() else -1.0
    key = str(path)
    hit = _schemas.get(key)
    if hit is not None and hit[0] == stamp:
        return hit[1]
    schema = cli_schema.Schema.load(key)
    _schemas[key] = (stamp, schema)
    return schema


def _finding(d: Any) -> Finding:
    from lumox.lsp.diagnostics import Finding

    return Finding(
        d.filename,
        d.line,
        d.column,
        d.end,
        d.message,
        _SEVERITY.get(d.severity, types.DiagnosticSeverity.Information),
        [_finding(n) for n in d.notes],
    )
