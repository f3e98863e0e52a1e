"""The language server end to end: one server process for the module, a
client that speaks the protocol to it, one test per capability, on
documents with includes, errors and text outside ASCII (columns are checked
in UTF-16 units, the protocol's default, against the library's bytes)."""

from __future__ import annotations

import os
import sys
from pathlib import Path

import pytest
import pytest_lsp
from lsprotocol import types
from pytest_lsp import ClientServerConfig, LanguageClient

from lumox.lsp import checks
from lumox.lsp.formatting import formatter
from lumox.lsp.positions import Lines

pytestmark = pytest.mark.asyncio(loop_scope="module")

MAIN = """\
# Plätte: température — 😀 réglages
[mesh]
  nx = 10
  tag = 😀é${mesh/nx}
  size = '1 2;
          3 4'
[]
!include sub/defaults.i
[solver]
  threads = ${mesh/nx}
  cfl = ${replace defaults/cfl}
  note = '''free text ${not/a/reference}'''
[]
mesh/nx := 12
blob = """ + "ab" * 300 + """
"""

DEFAULTS = """\
[defaults]
  cfl = 0.5
  order = 2
[]
"""

BROKEN = """\
[mesh]
  nx = 3
  name = ÿ${mesh/nx}
[]
[solver]
  ü = 1
  later = 2
[]
"""

BAD_INCLUDES = """\
x = 1
!include sub/missing.i
"""

INCLUDES_BROKEN = """\
!include sub/broken.i
"""

SCHEMA = """\
{
  "type": "object",
  "properties": {
    "mesh": {"$ref": "#/$defs/mesh"},
    "solver": {"type": "object", "properties": {"threads": {"type": "integer", "minimum": 1}}}
  },
  "$defs": {
    "mesh": {
      "type": "object",
      "properties": {
        "nx": {"type": "integer", "minimum": 1, "description": "Cells along x."},
        "ny": {"type": "integer"},
        "tag": {"type": "string"}
      },
      "additionalProperties": false
    }
  }
}
"""

SCHEMA_DOC = """\
#:schema schema.json
[mesh]
  nx = 4

[]
"""

CHECKS = """\
[g]
  x = ${g/nope}
  e = ${env LUMOX_TEST_UNSET_VARIABLE}
[]
"""

OPEN_SECTION = """\
[gé]
  x = 1
"""

SCHEMA_BAD = """\
#:schema schema.json
[mesh]
  nx = 0
  nz = 2
  ny = 'ü 2'
[]
"""

FILES = {
    "main.i": MAIN,
    "sub/defaults.i": DEFAULTS,
    "sub/broken.i": "a = 1\nb = 2 ?\n",
    "broken.i": BROKEN,
    "bad_includes.i": BAD_INCLUDES,
    "includes_broken.i": INCLUDES_BROKEN,
    "schema.json": SCHEMA,
    "schema_doc.i": SCHEMA_DOC,
    "checks.i": CHECKS,
    "open_section.i": OPEN_SECTION,
    "schema_bad.i": SCHEMA_BAD,
}


@pytest.fixture(scope="module")
def workspace(tmp_path_factory) -> Path:
    root = tmp_path_factory.mktemp("lsp")
    for name, text in FILES.items():
        (root / name).parent.mkdir(parents=True, exist_ok=True)
        (root / name).write_text(text, encoding="utf-8")
    return root


def _server_env() -> dict[str, str]:
    env = dict(os.environ)
    env["PYTHONPATH"] = os.pathsep.join(p for p in sys.path if p)
    return env


@pytest_lsp.fixture(
    scope="module",
    config=ClientServerConfig(server_command=[sys.executable, "-m", "lumox", "lsp", "--stdio"], server_env=_server_env()),
)
async def client(lsp_client: LanguageClient, workspace: Path):
    await lsp_client.initialize_session(
        types.InitializeParams(
            capabilities=types.ClientCapabilities(),
            root_uri=workspace.as_uri(),
        )
    )
    yield
    await lsp_client.shutdown_session()


# ---- helpers -------------------------------------------------------------------


def pos(text: str, needle: str, nth: int = 0, shift: int = 0) -> types.Position:
    """The protocol position (UTF-16 columns) of the nth occurrence of
    `needle` in `text`, moved `shift` characters into it."""
    at = -1
    for _ in range(nth + 1):
        at = text.index(needle, at + 1)
    at += shift
    line = text.count("\n", 0, at)
    start = text.rfind("\n", 0, at) + 1
    return types.Position(line=line, character=len(text[start:at].encode("utf-16-le")) // 2)


def rng(text: str, needle: str, nth: int = 0) -> types.Range:
    start = pos(text, needle, nth)
    end = pos(text, needle, nth, len(needle))
    return types.Range(start=start, end=end)


async def open_doc(client: LanguageClient, workspace: Path, name: str, text: str | None = None) -> str:
    uri = (workspace / name).as_uri()
    client.text_document_did_open(
        types.DidOpenTextDocumentParams(
            text_document=types.TextDocumentItem(uri=uri, language_id="lumox", version=1, text=text or FILES[name])
        )
    )
    await client.wait_for_notification(types.TEXT_DOCUMENT_PUBLISH_DIAGNOSTICS)
    while uri not in client.diagnostics:
        await client.wait_for_notification(types.TEXT_DOCUMENT_PUBLISH_DIAGNOSTICS)
    return uri


def doc(uri: str) -> types.TextDocumentIdentifier:
    return types.TextDocumentIdentifier(uri=uri)


async def hover_text(client, uri, position) -> str:
    result = await client.text_document_hover_async(types.HoverParams(text_document=doc(uri), position=position))
    assert result is not None
    return result.contents.value


# ---- diagnostics ---------------------------------------------------------------


async def test_diagnostics_on_open_and_change(client: LanguageClient, workspace: Path):
    uri = await open_doc(client, workspace, "main.i")
    assert list(client.diagnostics[uri]) == []

    # A form feed inside a comment ends no line, for the protocol as for the
    # library: the incremental edit below lands after it.
    text = "[a]\n  # page\x0c break\n  x = 'ü' é ?\n[]\n"
    client.text_document_did_change(
        types.DidChangeTextDocumentParams(
            text_document=types.VersionedTextDocumentIdentifier(uri=uri, version=2),
            content_changes=[types.TextDocumentContentChangeWholeDocument(text=text)],
        )
    )
    await client.wait_for_notification(types.TEXT_DOCUMENT_PUBLISH_DIAGNOSTICS)
    got = [(d.message, d.range.start) for d in client.diagnostics[uri]]
    # Each byte of `é` is an unexpected character; the second byte's column
    # is inside the character, whose start it is shown at.
    assert got == [
        ("unexpected character '\\xc3'", pos(text, "é")),
        ("unexpected character '\\xa9'", pos(text, "é")),
        ("unexpected character '?'", pos(text, "?")),
    ]

    # An incremental edit that removes the mistakes clears the diagnostics.
    client.text_document_did_change(
        types.DidChangeTextDocumentParams(
            text_document=types.VersionedTextDocumentIdentifier(uri=uri, version=3),
            content_changes=[types.TextDocumentContentChangePartial(range=rng(text, " é ?"), text="")],
        )
    )
    await client.wait_for_notification(types.TEXT_DOCUMENT_PUBLISH_DIAGNOSTICS)
    assert list(client.diagnostics[uri]) == []

    # Back to the document the other tests read.
    client.text_document_did_change(
        types.DidChangeTextDocumentParams(
            text_document=types.VersionedTextDocumentIdentifier(uri=uri, version=5),
            content_changes=[types.TextDocumentContentChangeWholeDocument(text=MAIN)],
        )
    )
    await client.wait_for_notification(types.TEXT_DOCUMENT_PUBLISH_DIAGNOSTICS)
    assert list(client.diagnostics[uri]) == []


async def test_diagnostics_of_includes(client: LanguageClient, workspace: Path):
    uri = await open_doc(client, workspace, "bad_includes.i")
    [d] = client.diagnostics[uri]
    assert d.message == "cannot open include file 'sub/missing.i'"
    assert d.range.start == pos(BAD_INCLUDES, "!include")

    uri = await open_doc(client, workspace, "includes_broken.i")
    [d] = client.diagnostics[uri]
    assert d.message == "in included file 'sub/broken.i': 2:7: unexpected character '?'"
    assert d.range == rng(INCLUDES_BROKEN, "!include sub/broken.i")
    [related] = d.related_information
    assert related.location.uri == (workspace / "sub/broken.i").as_uri()
    assert related.location.range.start == types.Position(line=1, character=6)


@pytest.mark.skipif(not checks.available(), reason="this build's command line has no checks of a text")
async def test_diagnostics_of_checks_and_schema(client: LanguageClient, workspace: Path):
    uri = await open_doc(client, workspace, "checks.i")
    got = [(d.severity, d.range, d.message) for d in client.diagnostics[uri]]
    assert got[0] == (
        types.DiagnosticSeverity.Error,
        rng(CHECKS, "${g/nope}"),
        "brace expression: no parameter 'g/nope' found in tree",
    )
    assert got[1][:2] == (types.DiagnosticSeverity.Warning, rng(CHECKS, "${env LUMOX_TEST_UNSET_VARIABLE}"))
    assert "LUMOX_TEST_UNSET_VARIABLE" in got[1][2]

    # A note points at the cause of a syntax error.
    uri = await open_doc(client, workspace, "open_section.i")
    [d] = client.diagnostics[uri]
    assert d.message == "syntax error, unexpected end of file"
    [note] = d.related_information
    assert (note.location.uri, note.location.range, note.message) == (uri, rng(OPEN_SECTION, "[gé]"), "section 'gé' opened here")

    # Schema violations, each at the field it is about.
    uri = await open_doc(client, workspace, "schema_bad.i")
    assert [(d.range, d.message) for d in client.diagnostics[uri]] == [
        (rng(SCHEMA_BAD, "nx"), "expected at least 1, got '0'"),
        (rng(SCHEMA_BAD, "nz"), "unknown field 'nz' (did you mean 'nx'?)"),
        (rng(SCHEMA_BAD, "ny"), "expected integer, got 'ü 2'"),
    ]


# ---- hover -----------------------------------------------------------------------


async def test_hover(client: LanguageClient, workspace: Path):
    uri = await open_doc(client, workspace, "main.i")
    # A field replaced by a later `:=`.
    text = await hover_text(client, uri, pos(MAIN, "nx"))
    assert "**mesh/nx**" in text
    assert "replaced: reads give `12`, defined at line 14" in text
    # The `:=` itself.
    text = await hover_text(client, uri, pos(MAIN, "mesh/nx :="))
    assert "value: `12`" in text and "replaces the value of line 3 (`:=`)" in text
    # A value with a reference, after text outside ASCII.
    text = await hover_text(client, uri, pos(MAIN, "tag"))
    assert "value: `😀é12`" in text and "written: `😀é${mesh/nx}`" in text
    # A reference to a field of an included file.
    text = await hover_text(client, uri, pos(MAIN, "defaults/cfl", shift=3))
    assert "value: `0.5`" in text
    assert "defined in `sub/defaults.i` at line 2, included through `!include sub/defaults.i` at line 8" in text
    # A long value is cut.
    text = await hover_text(client, uri, pos(MAIN, "blob"))
    assert "value: `" + "ab" * 200 + "… (600 characters)`" in text
    # A reference inside a triple-quoted value is text, not a reference.
    result = await client.text_document_hover_async(
        types.HoverParams(text_document=doc(uri), position=pos(MAIN, "not/a/reference"))
    )
    assert result is None


async def test_hover_before_the_first_error(client: LanguageClient, workspace: Path):
    uri = await open_doc(client, workspace, "broken.i")
    assert [d.message for d in client.diagnostics[uri]][:1] == ["unexpected character '\\xc3'"]
    text = await hover_text(client, uri, pos(BROKEN, "name"))
    assert "value: `ÿ3`" in text
    text = await hover_text(client, uri, pos(BROKEN, "later"))
    assert "the document has errors" in text


async def test_hover_shows_schema_type(client: LanguageClient, workspace: Path):
    uri = await open_doc(client, workspace, "schema_doc.i")
    text = await hover_text(client, uri, pos(SCHEMA_DOC, "nx"))
    assert "type: integer ≥ 1" in text and "Cells along x." in text


# ---- navigation ------------------------------------------------------------------


async def test_definition(client: LanguageClient, workspace: Path):
    uri = await open_doc(client, workspace, "main.i")

    async def definition(position):
        return await client.text_document_definition_async(
            types.DefinitionParams(text_document=doc(uri), position=position)
        )

    # `${mesh/nx}` reads the field of the `:=` line.
    [loc] = await definition(pos(MAIN, "mesh/nx}", 1, shift=5))
    assert loc.uri == uri and loc.range == rng(MAIN, "mesh/nx", 2)
    # After 😀 and é: the reference's place is counted in UTF-16 units.
    [loc] = await definition(pos(MAIN, "mesh/nx}", 0))
    assert loc.range.start == pos(MAIN, "mesh/nx :=")
    # Into the included file.
    [loc] = await definition(pos(MAIN, "defaults/cfl"))
    assert loc.uri == (workspace / "sub/defaults.i").as_uri()
    assert loc.range == rng(DEFAULTS, "cfl")
    # An include path opens the file.
    [loc] = await definition(pos(MAIN, "sub/defaults.i", shift=2))
    assert loc.uri == (workspace / "sub/defaults.i").as_uri()
    assert loc.range.start == types.Position(line=0, character=0)


async def test_references(client: LanguageClient, workspace: Path):
    uri = await open_doc(client, workspace, "main.i")
    found = await client.text_document_references_async(
        types.ReferenceParams(
            text_document=doc(uri),
            position=pos(MAIN, "nx"),
            context=types.ReferenceContext(include_declaration=True),
        )
    )
    ranges = sorted((r.range.start.line, r.range.start.character) for r in found)
    expected = [rng(MAIN, "nx"), rng(MAIN, "mesh/nx}", 0), rng(MAIN, "mesh/nx}", 1), rng(MAIN, "mesh/nx :=")]
    assert ranges == sorted((r.start.line, r.start.character) for r in expected)
    assert all(r.uri == uri for r in found)


async def test_rename(client: LanguageClient, workspace: Path):
    uri = await open_doc(client, workspace, "main.i")
    prepared = await client.text_document_prepare_rename_async(
        types.PrepareRenameParams(text_document=doc(uri), position=pos(MAIN, "mesh/nx}", 0, shift=6))
    )
    assert prepared.placeholder == "nx"
    edit = await client.text_document_rename_async(
        types.RenameParams(text_document=doc(uri), position=pos(MAIN, "nx"), new_name="cells_x")
    )
    edits = sorted(edit.changes[uri], key=lambda e: (e.range.start.line, e.range.start.character), reverse=True)
    lines = MAIN.split("\n")
    for e in edits:  # apply, last first (all edits are within one line)
        line = lines[e.range.start.line]
        units = line.encode("utf-16-le")
        a, b = e.range.start.character * 2, e.range.end.character * 2
        lines[e.range.start.line] = (units[:a].decode("utf-16-le") + e.new_text + units[b:].decode("utf-16-le"))
    renamed = "\n".join(lines)
    assert renamed == MAIN.replace("nx", "cells_x")

    with pytest.raises(Exception, match="cannot be a field name"):
        await client.text_document_rename_async(
            types.RenameParams(text_document=doc(uri), position=pos(MAIN, "nx"), new_name="a b")
        )
    with pytest.raises(Exception, match="not defined in this document"):
        await client.text_document_rename_async(
            types.RenameParams(text_document=doc(uri), position=pos(MAIN, "defaults/cfl", shift=9), new_name="c")
        )


# ---- completion ------------------------------------------------------------------


async def test_completion(client: LanguageClient, workspace: Path):
    text = MAIN.replace("  threads = ${mesh/nx}\n", "  threads = ${me\n")
    uri = (workspace / "main.i").as_uri()
    await open_doc(client, workspace, "main.i")
    client.text_document_did_change(
        types.DidChangeTextDocumentParams(
            text_document=types.VersionedTextDocumentIdentifier(uri=uri, version=10),
            content_changes=[types.TextDocumentContentChangeWholeDocument(text=text)],
        )
    )

    async def labels(source, needle, shift):
        result = await client.text_document_completion_async(
            types.CompletionParams(text_document=doc(uri), position=pos(source, needle, shift=shift))
        )
        return {item.label: item for item in result.items}

    # The document now has an error (the brace runs to the end): paths come
    # from the part before it.
    got = await labels(text, "${me\n", 4)
    assert {"env", "raw", "replace", "mesh"} <= set(got)
    assert got["mesh"].text_edit.new_text == "mesh/"
    assert got["mesh"].text_edit.range == types.Range(start=pos(text, "${me\n", shift=2), end=pos(text, "${me\n", shift=4))

    text2 = MAIN.replace("  threads = ${mesh/nx}", "  threads = ${replace mesh/}")
    client.text_document_did_change(
        types.DidChangeTextDocumentParams(
            text_document=types.VersionedTextDocumentIdentifier(uri=uri, version=11),
            content_changes=[types.TextDocumentContentChangeWholeDocument(text=text2)],
        )
    )
    got = await labels(text2, "mesh/}", 5)
    assert {"nx", "tag", "size"} <= set(got) and "env" not in got
    assert got["nx"].detail == "12"
    # After the emoji and é, a path is completed in the right place.
    got = await labels(text2, "${mesh/nx}", 8)
    assert "nx" in got and got["nx"].text_edit.range.start == pos(text2, "${mesh/nx}", shift=7)

    client.text_document_did_change(
        types.DidChangeTextDocumentParams(
            text_document=types.VersionedTextDocumentIdentifier(uri=uri, version=12),
            content_changes=[types.TextDocumentContentChangeWholeDocument(text=MAIN)],
        )
    )


async def test_completion_of_schema_fields(client: LanguageClient, workspace: Path):
    uri = await open_doc(client, workspace, "schema_doc.i")
    result = await client.text_document_completion_async(
        types.CompletionParams(text_document=doc(uri), position=types.Position(line=3, character=2))
    )
    got = {item.label: item for item in result.items}
    assert set(got) == {"ny", "tag"}  # nx is there already
    assert got["ny"].detail == "integer"
    assert got["tag"].text_edit.new_text == "tag = "


# ---- outline -----------------------------------------------------------------------


async def test_document_symbols_and_folding(client: LanguageClient, workspace: Path):
    uri = await open_doc(client, workspace, "main.i")
    symbols = await client.text_document_document_symbol_async(types.DocumentSymbolParams(text_document=doc(uri)))
    assert [s.name for s in symbols] == ["mesh", "!include sub/defaults.i", "solver", "mesh/nx", "blob"]
    mesh = symbols[0]
    assert [c.name for c in mesh.children] == ["nx", "tag", "size"]
    assert mesh.range == types.Range(start=pos(MAIN, "[mesh]"), end=pos(MAIN, "[]", 0, 2))
    assert mesh.children[1].detail == "= 😀é${mesh/nx}"
    assert mesh.children[2].range.end == pos(MAIN, "3 4'", shift=4)

    folds = await client.text_document_folding_range_async(types.FoldingRangeParams(text_document=doc(uri)))
    assert [(f.start_line, f.end_line) for f in folds] == [(1, 6), (4, 5), (8, 12)]

    # Large documents: both stop at a number of items, in document order.
    client.workspace_did_change_configuration(
        types.DidChangeConfigurationParams(settings={"lumox": {"maxItemsComputed": 2}})
    )
    symbols = await client.text_document_document_symbol_async(types.DocumentSymbolParams(text_document=doc(uri)))
    assert [(s.name, [c.name for c in s.children or []]) for s in symbols] == [("mesh", ["nx"])]
    folds = await client.text_document_folding_range_async(types.FoldingRangeParams(text_document=doc(uri)))
    assert [(f.start_line, f.end_line) for f in folds] == [(1, 6), (4, 5)]
    client.workspace_did_change_configuration(types.DidChangeConfigurationParams(settings={"lumox": {}}))

    # With an error, the outline still holds what comes before it and after.
    uri = await open_doc(client, workspace, "broken.i")
    symbols = await client.text_document_document_symbol_async(types.DocumentSymbolParams(text_document=doc(uri)))
    assert [s.name for s in symbols] == ["mesh", "solver"]
    assert [c.name for c in symbols[1].children] == ["later"]


# ---- formatting ---------------------------------------------------------------------


@pytest.mark.skipif(formatter() is None, reason="this build has no lossless formatter")
async def test_formatting(client: LanguageClient, workspace: Path):
    text = "# é😀\n[a]\nx=1   # keep\n  [b]\n        y:=  '1 2;\n 3 4'\n  []\n\n\n\nz = 2\n[]\n!include sub/defaults.i\n"
    uri = await open_doc(client, workspace, "fmt.i", text)
    options = types.FormattingOptions(tab_size=2, insert_spaces=True)
    changes = await client.text_document_formatting_async(
        types.DocumentFormattingParams(text_document=doc(uri), options=options)
    )
    lines = Lines(text)
    assert apply_edits(lines, changes) == formatter()(text, "  ")
    assert all(e.range.start.line > 0 for e in changes)  # the comment line is left alone

    # A range: only the changes that touch its lines.
    changes = await client.text_document_range_formatting_async(
        types.DocumentRangeFormattingParams(
            text_document=doc(uri), range=types.Range(start=pos(text, "x=1"), end=pos(text, "x=1", shift=3)), options=options
        )
    )
    assert changes and all(e.range.start.line <= 2 <= max(e.range.end.line - 1, e.range.start.line) for e in changes)

    # A document with errors is not formatted.
    uri = await open_doc(client, workspace, "broken.i")
    assert (
        await client.text_document_formatting_async(
            types.DocumentFormattingParams(text_document=doc(uri), options=options)
        )
        is None
    )


def apply_edits(lines: Lines, changes: list[types.TextEdit]) -> str:
    text = lines.text
    spans = sorted(((lines.offset(e.range.start), lines.offset(e.range.end), e.new_text) for e in changes), reverse=True)
    for start, end, new in spans:
        text = text[:start] + new + text[end:]
    return text
