"""parse_text and parse_file from Python, and native errors as Error."""

import pathlib

import pytest

import _lumox as L

DOC = "# top\n[a]\n  b = 1\n[]\n\nc = 'x y'\n"


def messages(err):
    return [(str(m.filename), m.line, m.column, m.message) for m in err.messages]


def test_parse_text_tree():
    r = L.parse_text(DOC)
    assert type(r) is L.Root and r.parent() is None and r.root_node() is r
    assert [repr(n) for n in r.children()] == ["<Comment # top>", "<Section a>", "<Blank>", "<Field c='x y'>"]
    a = r.find("a")
    assert a.parent() is r and a.find("b").raw_val() == "1"
    assert r.find("b") is None
    assert r.children(L.NodeType.Field) == [r.find("c")]
    assert a.children(L.NodeType.Section) == []
    assert (a.line(), a.column(), a.file_location()) == (2, 1, ":2:1")
    assert r.file_location() == ":0:0" and a.filename == pathlib.Path()
    assert r.render() == DOC


def test_a_view_keeps_a_parsed_tree_alive():
    a = L.parse_text("a = 1\n").find("a")
    assert a.raw_val() == "1" and a.root_node().render() == "a = 1\n"


def test_pre_and_post_lines():
    r = L.parse_text("x = 1\n[s]\n  y = 2\n[]\n", pre=["a = 0"], post=("x := 5", "s/y := 6"))
    # An override keeps its own place: after the document's last line.
    assert r.render() == "a = 0\n[s]\n  y = 6\n[]\n\nx = 5\n"
    assert r.find("s").line() == 3
    with pytest.raises(TypeError):
        L.parse_text("x = 1\n", pre="a = 1")
    with pytest.raises(TypeError):
        L.parse_text("x = 1\n", post=[1])
    with pytest.raises(TypeError):
        L.parse_text(b"x = 1\n")


def test_syntax_error():
    with pytest.raises(L.Error) as e:
        L.parse_text("x = 1\n[]\n")
    assert isinstance(e.value, RuntimeError)
    assert str(e.value) == "syntax error, unexpected [], expecting end of file"
    assert messages(e.value) == [(".", 2, 1, "syntax error, unexpected [], expecting end of file")]
    [m] = e.value.messages
    assert type(m) is L.ErrorMessage and isinstance(m.filename, pathlib.Path)
    assert str(m) == m.message and repr(m) == "<ErrorMessage syntax error, unexpected [], expecting end of file>"
    with pytest.raises(AttributeError):
        m.line = 3


def test_every_message_of_a_failed_parse():
    with pytest.raises(L.Error) as e:
        L.parse_text("?\nx = 1\nx = 2\n", pre=["a = 0"])
    assert messages(e.value) == [
        (".", 2, 1, "unexpected character '?'"),
        (".", 4, 1, "duplicate field 'x': use ':=' to override"),
    ]
    assert str(e.value) == "unexpected character '?'\nduplicate field 'x': use ':=' to override"


def test_error_texts_with_bytes_that_are_not_utf8(tmp_path):
    # Each byte of a multi-byte character is quoted alone; the module shows
    # such bytes as backslash escapes instead of failing to decode.
    with pytest.raises(L.Error) as e:
        L.parse_text("é\n")
    expected = ["unexpected character '\\xc3'", "unexpected character '\\xa9'"]
    assert [m.message for m in e.value.messages] == expected
    assert str(e.value) == "\n".join(expected)
    doc = tmp_path / "bad.i"
    doc.write_bytes(b"x = 1\n\xff\n")
    with pytest.raises(L.Error) as e:
        L.parse_file(doc)
    [m] = e.value.messages
    assert (m.filename, m.line, m.column) == (doc, 2, 1)
    assert str(e.value) == str(m) == f"{doc}:2:1: unexpected character '\\xff'"
    assert repr(m) == f"<ErrorMessage {doc}:2:1: unexpected character '\\xff'>"


def test_values_that_are_not_utf8(tmp_path):
    doc = tmp_path / "v.i"
    doc.write_bytes(b"x = a\xffb\n# \xfe\n")
    r = L.parse_file(doc)
    x, c = r.children()
    for call in (x.raw_val, x.__repr__, c.text, r.render):
        with pytest.raises(UnicodeDecodeError):
            call()
    assert x.path() == "x" and x.fullpath() == "x"


def test_parse_file(tmp_path, monkeypatch):
    doc = tmp_path / "in.i"
    doc.write_text("x = 1\n[s]\n  y = 2\n[]\n")
    monkeypatch.chdir(tmp_path)
    for fname in (doc, str(doc), bytes(doc), "in.i"):
        r = L.parse_file(fname)
        assert r.render() == "x = 1\n[s]\n  y = 2\n[]\n"
    y = r.find("s/y")
    assert y.filename == pathlib.Path("in.i") and y.file_location() == "in.i:3:3"
    assert L.parse_file(doc, post=["x := 3"]).find("x").raw_val() == "3"
    with pytest.raises(TypeError):
        L.parse_file(1)
    with pytest.raises(L.Error) as e:
        L.parse_file("missing.i")
    assert str(e.value) == "cannot open file 'missing.i'"
    assert messages(e.value) == [(".", 0, 0, "cannot open file 'missing.i'")]


def test_includes(tmp_path):
    (tmp_path / "sub").mkdir()
    (tmp_path / "sub" / "inc.i").write_text("z = 3\n")
    (tmp_path / "main.i").write_text("[a]\n  !include sub/inc.i\n[]\n!include sub/none.i\n")
    with pytest.raises(L.Error) as e:
        L.parse_file(tmp_path / "main.i")
    main = tmp_path / "main.i"
    assert str(e.value) == f"{main}:4:1: cannot open include file 'sub/none.i'"
    (tmp_path / "main.i").write_text("[a]\n  !include sub/inc.i\n[]\n")
    z = L.parse_file(tmp_path / "main.i").find("a/z")
    assert z.filename == tmp_path / "sub" / "inc.i" and z.line() == 1


def test_error_created_in_python_has_no_messages():
    assert not hasattr(L.Error("x"), "messages")
