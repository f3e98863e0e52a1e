"""Hostile inputs through the module: each ends in a tree or in an exception
of a known kind with a known message, never in a crash, a hang or a leak
(the test command also runs this file with the module built under
AddressSanitizer and UndefinedBehaviorSanitizer)."""

import os

import pytest

import _lumox as L

MILLION = 1_000_000


def failure(call):
    with pytest.raises(L.Error) as info:
        call()
    return [(m.line, m.column, m.message) for m in info.value.messages]


def test_million_level_document_outlives_its_root_through_views():
    text = "[a]\n" * MILLION + "x = 1\n" + "[]\n" * MILLION
    root = L.parse_text(text)
    leaf = root.find("a/" * MILLION + "x")
    assert (leaf.raw_val(), leaf.line()) == ("1", MILLION + 1)
    chain = root.remove_child("a")
    del root
    assert chain.render(0, "") == text
    del chain
    # The leaf's view alone keeps the chain alive; dropping it frees a
    # million levels without recursion.
    assert leaf.fullpath() == "a/" * MILLION + "x"
    del leaf


def test_garbage_reports_a_bounded_number_of_messages():
    got = failure(lambda: L.parse_text("\x80" * 100_000 + "\nx ="))
    # Each U+0080 is two bytes in UTF-8, each reported alone.
    assert len(got) == 1002
    assert got[:2] == [(1, 1, "unexpected character '\\xc2'"), (1, 2, "unexpected character '\\x80'")]
    assert got[1000:] == [(0, 0, "too many errors: 199000 more not shown"),
                          (2, 3, "syntax error, unexpected end of file")]


def doubling(levels):
    lines = [f"f{i} = ${{f{i + 1}}}${{f{i + 1}}}" for i in range(levels)]
    return "\n".join(lines) + f"\nf{levels} = xxxxxxxx\n"


@pytest.mark.parametrize(
    "text, path, want",
    [
        ("x = a\x00b\n", "x", "a\x00b"),
        ("x = '''\x00\n\x01'''\n", "x", "\x00\n\x01"),
        ("a = ${a}\n", "a", (1, 1, "brace expression: reference cycle: 'a' depends on its own value")),
        ("a = ${b}\nb = x${raw ${c}}\nc = ${a}\n", "a",
         (3, 1, "brace expression: reference cycle: 'a' depends on its own value")),
        (doubling(40), "f0", (0, 0, "brace expression: expanded text too long (more than 67108864 bytes)")),
        ("v = " + "${" * MILLION + "x" + "}" * MILLION + "\n", "v",
         (0, 0, "brace expression nested too deeply (more than 1000 levels)")),
    ],
    ids=["nul", "verbatim control bytes", "self reference", "reference cycle", "exponential", "deep braces"],
)
def test_hostile_values(text, path, want):
    root = L.parse_text(text)
    if isinstance(want, str):
        assert root.param_str(path) == want
    else:
        assert failure(lambda: root.param_str(path)) == [want]
        # Lists expand the text on their own: the same failure, though a
        # cycle may be reported at another of its links.
        got = failure(lambda: root.param_list_str(path))
        if "reference cycle" in want[2]:
            assert len(got) == 1 and got[0][2].startswith("brace expression: reference cycle: '")
        else:
            assert got == [want]


def test_include_targets_that_are_no_documents(tmp_path):
    os.mkfifo(tmp_path / "fifo")
    (tmp_path / "self.i").write_text("x = 1\n!include self.i\n")
    (tmp_path / "dir.i").write_text("!include .\n")
    (tmp_path / "fifo.i").write_text("!include fifo\ny = 2\n")
    (tmp_path / "null.i").write_text("!include /dev/null\ny = 2\n")
    d = str(tmp_path)
    assert failure(lambda: L.parse_file(tmp_path / "self.i")) == [
        (2, 1, "include cycle: 'self.i' is already being included")]
    assert failure(lambda: L.parse_file(tmp_path / "dir.i")) == [(1, 1, "cannot open include file '.'")]
    assert failure(lambda: L.parse_file(tmp_path)) == [(0, 0, f"cannot open file '{d}'")]
    # A pipe without a writer reads as empty instead of blocking.
    assert L.parse_file(tmp_path / "fifo.i").render() == "y = 2\n"
    assert L.parse_file(tmp_path / "fifo").render() == ""
    assert L.parse_file(tmp_path / "null.i").render() == "y = 2\n"


@pytest.mark.parametrize(
    "call",
    [
        lambda: L.parse_text("x = \udc80"),  # not encodable as UTF-8
        lambda: L.parse_text(b"x = 1"),
        lambda: L.parse_text("x = 1", pre="y = 2"),  # a str is not a list of lines
        lambda: L.parse_text("x = 1", post=[1]),
        lambda: L.parse_file("a\x00b"),
    ],
    ids=["lone surrogate", "bytes", "str as lines", "int as line", "nul in path"],
)
def test_arguments_that_cannot_cross_are_refused(call):
    with pytest.raises(TypeError):
        call()
