"""`lumox check`: each mistake a user makes, and exactly what check says about it."""

import json

import pytest

import _lumox as L
from lumox.cli.diagnose import diagnose
from lumox.cli.document import Document
from test_cli import run, write

UNSET = "LUMOX_TEST_SURELY_UNSET"


def case(files, args, expected, status=None, id=None):
    """A row: the files to write, the arguments after `check`, the exact
    standard error, and the exit status (1 when anything is expected)."""
    if status is None:
        status = 1 if expected else 0
    return pytest.param(files, args, expected, status, id=id)


CASES = [
    case({"a.i": "x = 1\n[s]\n  y = ${x}\n[]\n"}, ["a.i"], "", id="clean"),
    # ---- the library's messages, unchanged
    case(
        {"a.i": "x = 1\n  y = 2 ?\n\tz\t= ?3 ?\nx = 2\n"},
        ["a.i"],
        "a.i:2:9: unexpected character '?'\n  y = 2 ?\n        ^\n"
        "a.i:3:9: unexpected character '?'\n\tz\t= ?3 ?\n\t \t     ^\n"
        "a.i:4:1: duplicate field 'x': use ':=' to override\nx = 2\n^\n",
        id="every-message-with-caret-under-tabs",
    ),
    case(
        {"d/a.i": "x = 1\n[s]\n  !include sub/b.i\n[]\n", "d/sub/b.i": "# included\n\nw = 1 ?\n"},
        ["d/a.i", "--pre", "p = 1"],
        "d/sub/b.i:3:7: unexpected character '?'\nw = 1 ?\n      ^\n",
        id="message-in-an-included-file",
    ),
    case(
        {"d/a.i": "x = 1\n!include nothere.i\n"},
        ["d/a.i"],
        "d/a.i:2:1: cannot open include file 'nothere.i'\n!include nothere.i\n^\n",
        id="missing-include",
    ),
    case({}, ["a.i"], "a.i: cannot open file 'a.i'\n", id="missing-file"),
    case(
        {"a.i": b"x = 1\n# caf\xe9 au lait\n"},
        ["a.i"],
        "a.i:2:6: byte 0xe9 is not valid UTF-8\n# caf\ufffd au lait\n     ^\n",
        id="not-utf8-in-a-comment",
    ),
    case(
        {"a.i": "!include b.i\n", "b.i": b"[s]\n  v = \xe4\xb8\xad\xff\n[]\n"},
        ["a.i"],
        "b.i:2:10: byte 0xff is not valid UTF-8\n  v = \u4e2d\ufffd\n        ^\n",
        id="not-utf8-in-an-included-value-after-wide-characters",
    ),
    # ---- pre and post lines keep their own numbering, the document its own
    case(
        {"a.i": "x = 1\ny = 2 ?\n"},
        ["a.i", "--pre", "p = 1", "--pre", "q = 2"],
        "a.i:2:7: unexpected character '?'\ny = 2 ?\n      ^\n",
        id="pre-lines-keep-the-document-numbering",
    ),
    case(
        {"a.i": "x = 1\n"},
        ["a.i", "--pre", "p = 1 ?", "--post", "x = 3"],
        "<pre>:1:7: unexpected character '?'\np = 1 ?\n      ^\n"
        "<post>:1:1: duplicate field 'x': use ':=' to override\nx = 3\n^\n",
        id="errors-in-pre-and-post-lines",
    ),
    case(
        {"a.i": "x = 1", "b.i": "x = 1\n"},
        ["a.i", "b.i", "--post", "y = 2", "--post", "x = 3"],
        "<post>:2:1: duplicate field 'x': use ':=' to override\nx = 3\n^\n" * 2,
        id="post-lines-after-a-missing-or-present-line-end",
    ),
    # ---- every brace expression is read; failures at the expression that fails
    case(
        {"a.i": "[initial]\n  ambient = 20\n[]\nstart = ${initial/ambiant}\n"},
        ["a.i"],
        "a.i:4:9: brace expression: no parameter 'initial/ambiant' found in tree\n"
        "start = ${initial/ambiant}\n        ^\n"
        "a.i:2:3: note: did you mean 'initial/ambient'?\n  ambient = 20\n  ^\n",
        id="misspelt-reference",
    ),
    case(
        {"a.i": "[world]\n  size = 1\n[]\nd = ${world}\n"},
        ["a.i"],
        "a.i:4:5: node has no value\nd = ${world}\n    ^\n"
        "a.i:1:1: note: 'world' is a section, not a field\n[world]\n^\n",
        id="reference-to-a-section",
    ),
    case(
        {"a.i": "b = ${a}\na = ${nope}\nc = '1 ${b}'\n"},
        ["a.i"],
        "a.i:2:5: brace expression: no parameter 'nope' found in tree\na = ${nope}\n    ^\n",
        id="fields-that-refer-to-a-failing-one-are-not-reported-again",
    ),
    case(
        {"a.i": "g = ${g}\n"},
        ["a.i"],
        "a.i:1:5: brace expression: reference cycle: 'g' depends on its own value\ng = ${g}\n    ^\n",
        id="reference-cycle",
    ),
    case(
        {"a.i": "label = 'x ${raw y} ${env}'\n"},
        ["a.i"],
        "a.i:1:21: ${env} requires a variable name\nlabel = 'x ${raw y} ${env}'\n                    ^\n",
        id="the-failing-one-of-several-expressions",
    ),
    case(
        {"a.i": "v = '''${not expanded}'''\nw = ${v}\n"},
        ["a.i"],
        "",
        id="triple-quoted-values-are-not-expanded",
    ),
    # ---- warnings: exit 0 unless --strict or -W error
    case(
        {"a.i": f"home = ${{env {UNSET}}}\nname = 'run-${{raw a ${{env {UNSET}}}}}'\n"},
        ["a.i"],
        f"a.i:1:8: warning: environment variable '{UNSET}' is not set: it reads as empty text\n"
        f"home = ${{env {UNSET}}}\n       ^\n"
        f"a.i:2:21: warning: environment variable '{UNSET}' is not set: it reads as empty text\n"
        f"name = 'run-${{raw a ${{env {UNSET}}}}}'\n                    ^\n",
        status=0,
        id="unset-environment-variable",
    ),
    case(
        {"d.i": "nx = 4\nwidth = 2\n", "a.i": "!include d.i\nnx := 8\n[s]\n  !include d.i\n  width = 3\n[]\n"},
        ["a.i"],
        "a.i:2:1: warning: ':=' overrides nothing: the 'nx' of 'd.i' comes first and is the one read\n"
        "nx := 8\n^\nd.i:1:1: note: the 'nx' that is read\nnx = 4\n^\n"
        "a.i:5:3: warning: field 'width' is also set in 'd.i': the first one is read\n"
        "  width = 3\n  ^\nd.i:2:1: note: the 'width' that is read\nwidth = 2\n^\n",
        status=0,
        id="fields-beside-an-include",
    ),
    case(
        {"d.i": "[a]\n  x = 1\n[]\n", "a.i": "!include d.i\na/x := 5\n"},
        ["a.i"],
        "a.i:2:1: warning: ':=' overrides nothing: the 'x' of 'd.i' comes first and is the one read\n"
        "a/x := 5\n^\nd.i:2:3: note: the 'x' that is read\n  x = 1\n  ^\n",
        status=0,
        id="override-of-a-field-in-an-included-section",
    ),
    case(
        {"a.i": f"home = ${{env {UNSET}}}\n"},
        ["a.i", "--strict"],
        f"a.i:1:8: warning: environment variable '{UNSET}' is not set: it reads as empty text\n"
        f"home = ${{env {UNSET}}}\n       ^\n",
        status=1,
        id="strict",
    ),
    case(
        {"a.i": f"home = ${{env {UNSET}}}\n"},
        ["a.i", "-W", "error"],
        f"a.i:1:8: warning: environment variable '{UNSET}' is not set: it reads as empty text\n"
        f"home = ${{env {UNSET}}}\n       ^\n",
        status=1,
        id="warnings-as-errors",
    ),
    # ---- notes under syntax errors, at their cause
    case(
        {"a.i": "[geometry]\n  width = 2\n[mesh]\n  nx = 4\n[]\n"},
        ["a.i"],
        "a.i:5:3: syntax error, unexpected end of file\n[]\n  ^\n"
        "a.i:1:1: note: section 'geometry' opened here\n[geometry]\n^\n",
        id="missing-section-end",
    ),
    case(
        {"a.i": "[mesh]\n  widths = '1 2\n  nx = 4\n  # widths\n[]\n"},
        ["a.i"],
        "a.i:4:3: unexpected character '#'\n  # widths\n  ^\n"
        "a.i:2:12: note: quoted value opened here\n  widths = '1 2\n           ^\n"
        "a.i:5:3: syntax error, unexpected end of file, expecting \"'\" or ;\n[]\n  ^\n"
        "a.i:2:12: note: quoted value opened here\n  widths = '1 2\n           ^\n",
        id="unclosed-quote",
    ),
    case(
        {"a.i": "notes = '''first\n[mesh]\n  nx = 4\n[]\n"},
        ["a.i"],
        "a.i:1:12: syntax error, unexpected end of file\nnotes = '''first\n           ^\n"
        "a.i:1:9: note: triple-quoted value opened here\nnotes = '''first\n        ^\n",
        id="unclosed-triple-quote",
    ),
    case(
        {"a.i": "a = ${raw x\n[mesh]\n  nx = 4\n[]\n"},
        ["a.i"],
        "a.i:1:7: syntax error, unexpected end of file\na = ${raw x\n      ^\n"
        "a.i:1:5: note: brace expression opened here\na = ${raw x\n    ^\n",
        id="unclosed-brace-expression",
    ),
    case(
        {"a.i": "[s]\n  x = 1\n"},
        ["a.i", "--post", "y = '2"],
        "<post>:1:6: syntax error, unexpected end of file, expecting \"'\" or ;\ny = '2\n     ^\n"
        "<post>:1:5: note: quoted value opened here\ny = '2\n    ^\n",
        id="notes-in-post-lines",
    ),
]


@pytest.mark.parametrize("files, args, expected, status", CASES)
def test_check(tmp_path, files, args, expected, status):
    for name, text in files.items():
        write(tmp_path, name, text)
    assert run("check", *args, cwd=tmp_path) == (status, "", expected)


def test_json_format(tmp_path):
    write(tmp_path, "a.i", "[world]\n  size = 1\n[]\nd = ${world}\nx = 1 ?\n")
    write(tmp_path, "b.i", f"[s]\n  home = ${{env {UNSET}}}\n[]\n")
    status, out, err = run("check", "--format", "json", "a.i", "b.i", "c.i", cwd=tmp_path)
    assert (status, err) == (1, "")
    assert [json.loads(line) for line in out.splitlines()] == [
        {
            "file": "a.i",
            "line": 5,
            "column": 7,
            "end": None,
            "severity": "error",
            "message": "unexpected character '?'",
            "notes": [],
        },
        {
            "file": "b.i",
            "line": 2,
            "column": 10,
            "end": {"line": 2, "column": 10 + len(f"${{env {UNSET}}}")},
            "severity": "warning",
            "message": f"environment variable '{UNSET}' is not set: it reads as empty text",
            "notes": [],
        },
        {
            "file": "c.i",
            "line": 0,
            "column": 0,
            "end": None,
            "severity": "error",
            "message": "cannot open file 'c.i'",
            "notes": [],
        },
    ]
    write(tmp_path, "a.i", "[world]\n  size = 1\n[]\nd = ${world}\n")
    status, out, err = run("check", "--format", "json", "a.i", cwd=tmp_path)
    assert (status, err) == (1, "")
    assert json.loads(out) == {
        "file": "a.i",
        "line": 4,
        "column": 5,
        "end": {"line": 4, "column": 13},
        "severity": "error",
        "message": "node has no value",
        "notes": [
            {
                "file": "a.i",
                "line": 1,
                "column": 1,
                "end": None,
                "severity": "note",
                "message": "'world' is a section, not a field",
                "notes": [],
            }
        ],
    }


def test_diagnostics_of_a_text_in_memory(tmp_path):
    # an editor's unsaved buffer: places carry no file name, lines its own numbering
    found = diagnose(Document("buffer.i", ["p = 1"], text=b"[g]\n  x = ${g/y}\n"))
    assert [(d.line, d.column, d.message, [(n.line, n.column, n.message) for n in d.notes]) for d in found] == [
        (2, 13, "syntax error, unexpected end of file", [(1, 1, "section 'g' opened here")])
    ]
    found = diagnose(Document("buffer.i", text=b"[g]\n  x = ${g/y}\n[]\n"))
    assert [(str(d.filename), d.line, d.column, d.end, d.message) for d in found] == [
        (".", 2, 7, (2, 13), "brace expression: no parameter 'g/y' found in tree")
    ]


SAMPLE = (
    "# every construct the cause-finding scan follows\n"
    "[mesh]\n  nx = 4\n  widths = '1 2\n   3 ${mesh/nx}'\n  name := \"a ${raw b c}\"\n"
    "  notes = '''one\n[not a section]\n'''\n  expr = ${raw x ${env HOME}\n    }tail\n"
    "  [inner]\n    !include nothere.i # comment [x]\n  []\n  a:=1\n[]\n"
)


def test_every_prefix_of_a_document_is_diagnosed_without_failing(tmp_path):
    # whatever the parser stops at, the notes are found or left out, never a crash
    path = tmp_path / "p.i"
    for end in range(len(SAMPLE) + 1):
        path.write_text(SAMPLE[:end])
        for d in diagnose(Document(str(path))):
            assert d.severity in ("error", "warning") and d.message
            for n in d.notes:
                assert n.severity == "note" and n.line > 0 and n.column > 0


def test_sample_has_its_intended_structure():
    # the sample's quotes, triple quotes and braces close where they should
    root = L.parse_text(SAMPLE.replace("!include nothere.i", "x = 1"))
    assert root.find("mesh/notes").raw_val() == "one\n[not a section]\n"
    assert root.find("mesh/expr").raw_val() == "${raw x ${env HOME}\n    }tail"
    assert root.find("mesh/a:").raw_val() == "1"
