"""The server's outline of a document as written, and the conversions
between string offsets, protocol positions and library locations."""

from __future__ import annotations

import random
from pathlib import Path

import pytest
from lsprotocol import types
from pygls.workspace.position_codec import PositionCodec

import _lumox
from lumox.lsp.outline import Field, Include, Section, build
from lumox.lsp.positions import Lines

ROOT = Path(__file__).resolve().parents[2]


def dump(outline) -> list:
    def item(x):
        if isinstance(x, Section):
            return ("section", x.name, x.start, x.name_start, x.end, x.closed, [item(c) for c in x.children])
        if isinstance(x, Field):
            refs = [(r.path, r.start, r.end) for r in x.references]
            return ("field", x.name, x.start, x.override, x.value_start, x.value_end, x.verbatim, x.fullpath, refs)
        assert isinstance(x, Include)
        return ("include", x.path, x.start, x.path_start, x.path_end)

    return [item(x) for x in outline.children] + [("comment", c.start, c.text) for c in outline.comments]


TRICKY = [
    "x = 1${a}\n",  # the number 1, then a stray `$`
    "x = a${b}c ${d}\n",
    "x = ${a ${b}}\n",
    "x = ${a$}\ny = 1\n",
    "x = '1 ${a} 2'\n",
    "x = '1 2;\n  3 4' y = 2\n",
    "x = '''a\n''' # c\n",
    "x = '''''''\n",
    "x = '''open\ny = ''\n",
    'x = """open\ny = ""\n',
    "[a b]\nx = 1\n[]\n",
    "[a\nx = 1\n[]\n",
    "!include\n!include a b.i  # c\n!include/x = 1\n",
    "x =\ny = 2\n",
    "x = 1 y = 2\n",
    "x = foo bar\n",
    "x = a\\b\n",
    "a:=1\nb :override= 2\n",
    "[s]\n  [t]\n    x = ${s/t/x}\n  []\n",
    "x = \"a 'b'\"\n",
    "x = ${unterminated\n[a]\n[]\n",
    "é = 1\n[ä]\nx = ü${y}\n[]\n",
    "x = 'a\r\nb'\r\n# c\r\n",
]


@pytest.mark.parametrize("text", TRICKY)
def test_fast_outline_agrees_with_the_scanner_on_tricky_text(text):
    assert dump(build(text)) == dump(build(text, fast=False))


def test_fast_outline_agrees_with_the_scanner_on_the_corpus_and_its_mutations():
    # Corpus documents, and the same cut at random places and with random
    # pieces repeated: the two ways of reading must agree on every text.
    rng = random.Random(16097)
    files = sorted(ROOT.glob("examples/**/*.i")) + sorted(ROOT.glob("fuzz/corpus/*/*.i"))
    assert files
    for path in files:
        text = path.read_bytes().decode("utf-8", errors="replace")
        variants = [text]
        for _ in range(8):
            a, b = sorted(rng.randrange(len(text) + 1) for _ in range(2))
            variants.append(text[:a] + text[b:])
            variants.append(text[:b] + text[a:b] + text[b:])
        for v in variants:
            assert dump(build(v)) == dump(build(v, fast=False)), (path, v)


def test_outline_holds_every_field_of_the_tree_at_its_place():
    # For documents the library parses: each field of its tree that the text
    # wrote (a `:=` removes the one it replaces) is a field of the outline.
    checked = 0
    for path in sorted(ROOT.glob("examples/**/*.i")) + sorted(ROOT.glob("fuzz/corpus/*/*.i")):
        text = path.read_bytes().decode("utf-8", errors="replace")
        try:
            root = _lumox.parse_text(text)
        except _lumox.Error:
            continue
        lines = Lines(text)
        written = {lines.to_library(f.start) for f in build(text).fields}
        todo = [root]
        while todo:
            for child in todo.pop().children():
                if child.type() is _lumox.NodeType.Section:
                    todo.append(child)
                elif child.type() is _lumox.NodeType.Field and str(child.filename) in ("", "."):
                    assert (child.line(), child.column()) in written, (path, child.fullpath())
                    checked += 1
    assert checked > 100


def test_outline_of_a_document():
    text = (
        "# top\n"
        "[mesh]\n"
        "  nx = 10\n"
        "  a/b/x := ${mesh/nx}\n"
        "  [inner]\n"
        "    t = '''v ${no}'''\n"
        "  []\n"
        "[]\n"
        "!include sub/x.i\n"
        "[open]\n"
        "  y = 1\n"
    )
    out = build(text)
    mesh, inc, open_ = out.children
    assert (mesh.name, mesh.closed, [type(c).__name__ for c in mesh.children]) == ("mesh", True, ["Field", "Field", "Section"])
    field = mesh.children[1]
    assert (field.fullpath, field.override, field.value) == ("mesh/a/b/x", True, "${mesh/nx}")
    assert field.last_piece() == (text.index("x :="), text.index("x :=") + 1)
    assert [(r.path, text[r.start : r.end]) for r in out.references] == [("mesh/nx", "mesh/nx")]
    assert mesh.children[2].children[0].verbatim and mesh.children[2].children[0].references == []
    assert (inc.path, text[inc.path_start : inc.path_end]) == ("sub/x.i", "sub/x.i")
    assert (open_.closed, open_.end) == (False, len(text))
    assert out.section_at(text.index("t =")).name == "inner"
    assert out.section_at(text.index("y =")).name == "open"
    assert out.section_at(text.index("!include")) is None


REFERENCES = [
    # value, the paths it reads
    ("${a/b}", ["a/b"]),
    ("${replace a/b}", ["a/b"]),
    ("${env HOME}", []),
    ("${raw x ${a}}", ["a"]),
    ("${a b c}", ["a b"]),
    ("${replace ${raw a}}", []),
    ("p${a}q${b}r", ["a", "b"]),
    ("'${a} ${b}'", ["a", "b"]),
]


@pytest.mark.parametrize("value,paths", REFERENCES)
def test_references_of_a_value(value, paths):
    out = build(f"x = {value}\n")
    assert [r.path for r in out.references] == paths


@pytest.mark.parametrize("encoding", [types.PositionEncodingKind.Utf16, types.PositionEncodingKind.Utf8, types.PositionEncodingKind.Utf32])
def test_positions_convert_both_ways(encoding):
    text = "a = 1\nt = 'é😀x' # ü\n\nlast = ÿ"
    lines = Lines(text, PositionCodec(encoding))
    units = {"utf-16": "utf-16-le", "utf-8": "utf-8", "utf-32": "utf-32-le"}[encoding]
    width = {"utf-16": 2, "utf-8": 1, "utf-32": 4}[encoding]
    for offset in range(len(text) + 1):
        p = lines.position(offset)
        start = text.rfind("\n", 0, offset) + 1
        assert p.line == text.count("\n", 0, offset)
        assert p.character == len(text[start:offset].encode(units)) // width
        assert lines.offset(p) == offset
        line, column = lines.to_library(offset)
        assert (line, column) == (p.line + 1, len(text[start:offset].encode("utf-8")) + 1)
        assert lines.from_library(line, column) == offset
    # A byte column inside a character is that character's start; places
    # past the end are clamped.
    at = text.index("😀")
    line, column = lines.to_library(at)
    assert [lines.from_library(line, column + k) for k in range(4)] == [at] * 4
    assert lines.offset(types.Position(line=1, character=999)) == text.index(" # ü") + 4
    assert lines.offset(types.Position(line=9, character=0)) == len(text)


def test_edited_lines_match_lines_built_anew():
    text = "a = 1\n\x0cb = 2\r\n\n[c]\n  d = 'x\n  y'\n[]"
    rng = random.Random(7)
    lines = Lines(text)
    for _ in range(300):
        a, b = sorted(rng.randrange(len(lines.text) + 1) for _ in range(2))
        new = rng.choice(["", "\n", "x", "\n\n", "é\n😀", "[]\n", "\r\n"])
        lines = lines.edited(a, b, new)
        assert lines.starts == Lines(lines.text).starts
