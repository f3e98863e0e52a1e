"""lumox.Document: lossless reads and edits from Python, and the formatter."""

import pathlib

import pytest

import _lumox
import lumox

DOCS = pathlib.Path(__file__).resolve().parents[1] / "native" / "documents"


def test_round_trip_is_exact_for_every_corpus_document():
    for path in sorted(DOCS.glob("*.i")):
        text = path.read_text()
        assert lumox.Document.loads(text).dumps() == text
        crlf = text.replace("\n", "\r\n")
        assert lumox.Document.loads(crlf).dumps() == crlf


@pytest.mark.parametrize(
    ("value", "written", "read"),
    [
        (7, "x = 7 # c\n", lambda d: d.param_int("x") == 7),
        (2.5, "x = 2.5 # c\n", lambda d: d.param_float("x") == 2.5),
        (True, "x = true # c\n", lambda d: d.param_bool("x") is True),
        ("two words", "x = 'two words' # c\n", lambda d: d.param_str("x") == "two words"),
        ("a\nb", "x = '''a\nb''' # c\n", lambda d: d.param_str("x") == "a\nb"),
        ([1, 2, 3], "x = '1 2 3' # c\n", lambda d: d.param_list_int("x") == [1, 2, 3]),
        ([[1.5, 2], [3, 4]], "x = '1.5 2; 3 4' # c\n", lambda d: d.param_list_list_float("x") == [[1.5, 2], [3, 4]]),
        ([], "x = '' # c\n", lambda d: d.param_list_str("x") == []),
    ],
)
def test_set_writes_the_quoting_the_value_needs(value, written, read):
    doc = lumox.Document.loads("x = 1 # c\n")
    doc.set("x", value)
    assert doc.dumps() == written
    assert read(doc)


def test_edits_keep_every_other_line():
    text = (DOCS / "arena.i").read_text()
    doc = lumox.Document.load(DOCS / "arena.i")
    doc.set("server/port", 27961)
    doc.add_field("rotation", "warmup", 30)
    doc.add_section("teams/red")
    doc.remove("server/motd")
    doc.rename("server/name", "title")
    out = doc.dumps()
    assert '\tport = 27961\n' in out
    assert 'title = "North Hall"   # shown in the lobby' in out
    assert "motd" not in out and "camping" not in out
    assert doc.param_int("rotation/warmup") == 30
    assert doc.param_optional_int("teams/red/size", 5) == 5
    assert doc.param_int("server/max_players") == 24  # := still overrides
    kept = [line for line in text.splitlines() if "port" not in line and "motd" not in line and "camping" not in line]
    for line in kept:
        if "name" not in line:
            assert line in out.splitlines()


def test_errors_are_located_and_change_nothing(tmp_path):
    with pytest.raises(_lumox.Error) as info:
        lumox.Document.loads("x = 1\nx = 2\n")
    (m,) = info.value.messages
    assert (m.line, m.column, m.message) == (2, 1, "duplicate field 'x': use ':=' to override")
    doc = lumox.Document.load(DOCS / "furnace.i")
    with pytest.raises(_lumox.Error, match="included file '.*furnace_materials.i'"):
        doc.set("materials/brick/conductivity", 2.0)
    (included,) = doc.includes
    assert included == DOCS / "furnace_materials.i"
    assert lumox.Document.load(included).param_float("materials/brick/conductivity") == 1.2
    with pytest.raises(_lumox.Error, match="no quoting holds it"):
        doc.set("grid/cells", "'''\"\"\"'")
    with pytest.raises(TypeError):
        doc.set("grid/cells", {"a": 1})  # type: ignore[arg-type]
    assert doc.dumps() == (DOCS / "furnace.i").read_text()
    with pytest.raises(_lumox.Error, match="cannot open file"):
        lumox.Document.load(tmp_path / "missing.i")


def test_save_is_atomic_and_keeps_bytes(tmp_path):
    path = tmp_path / "a.i"
    path.write_bytes(b"x = 1\r\n# caf\xc3\xa9\r\n")
    doc = lumox.Document.load(path)
    doc.set("x", 2)
    doc.save()
    assert path.read_bytes() == b"x = 2\r\n# caf\xc3\xa9\r\n"
    assert sorted(p.name for p in tmp_path.iterdir()) == ["a.i"]
    with pytest.raises(_lumox.Error, match="no file"):
        lumox.Document.loads("x = 1\n").save()


def test_format_keeps_everything():
    messy = (
        "[grid]\ncells=120     # along the wall\n  split = '40 30;\n 12 10'\n\n\n\n"
        "   notes = '''keep\n   as is'''\n[]\n"
    )
    assert lumox.format_text(messy) == (
        "[grid]\n  cells = 120 # along the wall\n  split = '40 30;\n           12 10'\n\n"
        "  notes = '''keep\n   as is'''\n[]\n"
    )
    assert lumox.format_text(lumox.format_text(messy)) == lumox.format_text(messy)
    assert lumox.Document.loads(messy).format(indent="\t").startswith("[grid]\n\tcells = 120")


def test_errors_of_both_modules_carry_error_messages():
    # Both modules raise _lumox.Error through one translation: loading the
    # document module changes nothing for _lumox's own errors.
    for call in (lambda: lumox.Document.loads("[a]\n"), lambda: _lumox.parse_text("[a]\n")):
        with pytest.raises(_lumox.Error) as info:
            call()
        assert [type(m) for m in info.value.messages] == [_lumox.ErrorMessage]
        assert info.value.messages[0].message == "syntax error, unexpected end of file"
