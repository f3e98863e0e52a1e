"""The str given to parse_text: read in place when it holds its UTF-8 form
(ASCII, or cached by Python), made into UTF-8 otherwise, for every way a str
stores its code points; nothing is left cached in the str; a lone surrogate
is refused as before."""

import sys

import pytest

import _lumox

LONG = 70_000  # past the length from which the text is made without the lock


def document(note: str, repeat: int = 1) -> str:
    return "".join(f"[s{k}]\n  note = '{note} {k}'\n  n = {k}\n[]\n" for k in range(repeat))


CASES = [
    ("ascii", document("plain")),
    ("latin-1", document("Größe é ÿ")),
    ("two-byte code points", document("Δ ✓ ─ \ud7ff \ue000 \uffff")),
    ("four-byte code points", document("😀 𝄞 \U0010ffff ü")),
    ("long latin-1", document("Länge", LONG // 30)),
    ("long, one late four-byte code point", document("x", LONG // 30) + "z = '😀'\n"),
]


@pytest.mark.parametrize("text", [c[1] for c in CASES], ids=[c[0] for c in CASES])
def test_texts_of_every_layout(tmp_path, text):
    path = tmp_path / "d.i"
    path.write_bytes(text.encode())
    want = _lumox.parse_file(path).render()
    fresh = text.encode().decode()  # a str with no UTF-8 form cached
    size = sys.getsizeof(fresh)
    assert _lumox.parse_text(fresh).render() == want
    assert sys.getsizeof(fresh) == size, "parse_text left a UTF-8 copy in the str"
    # With pre and post lines, and once Python holds the UTF-8 form itself.
    lines = (["pre = 1"], ["post = 2"])
    assert _lumox.parse_text(fresh, *lines).render() == _lumox.parse_file(path, *lines).render()
    _lumox.Comment(fresh)  # reads the str as std::string: Python caches its UTF-8 form
    if not fresh.isascii():
        assert sys.getsizeof(fresh) > size
    assert _lumox.parse_text(fresh).render() == want


@pytest.mark.parametrize("text", ["x = '\ud800'", "# \udfff\n", document("x", LONG // 30) + "y = '\udbff'\n"],
                         ids=["high", "low", "long"])
def test_lone_surrogates_are_refused(text):
    with pytest.raises(TypeError, match="incompatible function arguments"):
        _lumox.parse_text(text)


@pytest.mark.parametrize("text", ["a = 'ü' ?\n", "ü = 1\n", document("Größe ✓", LONG // 30) + "n = 1\nn = 2\n[open]\n"],
                         ids=["stray byte after a code point", "code point where a name goes", "long"])
def test_messages_of_made_text(tmp_path, text):
    path = tmp_path / "d.i"
    path.write_bytes(text.encode())

    def messages(parse, arg):
        with pytest.raises(_lumox.Error) as e:
            parse(arg)
        return [(m.line, m.column, m.message) for m in e.value.messages]

    assert messages(_lumox.parse_text, text.encode().decode()) == messages(_lumox.parse_file, path)
