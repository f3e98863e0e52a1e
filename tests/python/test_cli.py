"""The command line, run end to end in a subprocess: python -m lumox."""

import json
import os
import pathlib
import pty
import subprocess
import sys

import pytest

import _lumox as L
from lumox.document import format_text

EXAMPLE = pathlib.Path(__file__).resolve().parents[2] / "examples" / "simulation.i"


def lumox(*args, cwd=None, stderr=subprocess.PIPE):
    env = dict(os.environ)
    env["PYTHONPATH"] = os.pathsep.join(p for p in sys.path if p)
    env["LC_ALL"] = "C"  # output must not depend on the locale
    proc = subprocess.run(
        [sys.executable, "-m", "lumox", *map(str, args)],
        stdout=subprocess.PIPE,
        stderr=stderr,
        env=env,
        cwd=cwd,
        timeout=300,
    )
    assert "leaked" not in (proc.stderr or b"").decode("utf-8", "replace")
    return proc


def run(*args, cwd=None):
    """(status, stdout, stderr) as text."""
    proc = lumox(*args, cwd=cwd)
    return proc.returncode, proc.stdout.decode("utf-8"), proc.stderr.decode("utf-8")


def write(directory, name, data):
    path = directory / name
    path.parent.mkdir(parents=True, exist_ok=True)
    path.write_bytes(data.encode() if isinstance(data, str) else data)
    return path


# ---- without a command: render each file ---------------------------------------------


def test_renders_each_file(tmp_path):
    other = write(tmp_path, "b.i", "a/b = 1\n")
    status, out, err = run(EXAMPLE, other)
    assert (status, err) == (0, "")
    assert out == format_text(EXAMPLE.read_text()) + "a/b = 1\n"
    assert run("fmt", EXAMPLE, other) == (status, out, err)


def test_example_document_checks_clean():
    # every reference in the shipped example resolves, and nothing is warned about
    assert run("check", EXAMPLE) == (0, "", "")


def test_usage():
    status, out, err = run()
    assert (status, out) == (2, "")
    assert err == (
        "usage: lumox [-h] [--version] {check,fmt,get,json,lsp} ...\n"
        "lumox: error: the following arguments are required: {check,fmt,get,json,lsp}\n"
    )
    # argparse words its own messages differently from one Python version to the next
    status, out, err = run("get", "x.i", "a", "--type", "long")
    assert (status, out) == (2, "") and "invalid choice: 'long'" in err
    status, out, err = run("fmt", "--check", "--in-place", "x.i")
    assert (status, out) == (2, "") and "not allowed with argument" in err


@pytest.mark.parametrize(
    "word, message",
    [
        ("chek", "unknown command 'chek' (did you mean 'check'?)"),
        ("jsn", "unknown command 'jsn' (did you mean 'json'?)"),
        ("lint", "unknown command 'lint' (commands: check, fmt, get, json, lsp)"),
    ],
)
def test_unknown_command(tmp_path, word, message):
    write(tmp_path, "plate.i", "x = 1\n")
    status, out, err = run(word, "plate.i", cwd=tmp_path)
    assert (status, out) == (2, "") and err.endswith(f"lumox: error: {message}\n")
    # a file of that name is formatted, as `lumox FILE...` always did
    write(tmp_path, word, "x=1\n")
    assert run(word, cwd=tmp_path) == (0, "x = 1\n", "")


def test_version_and_help():
    status, out, err = run("--version")
    assert (status, err) == (0, "") and out.startswith("lumox ") and out.count(".") >= 2
    status, out, err = run("--help")
    assert (status, err) == (0, "") and "examples:\n  lumox check plate.i" in out


# ---- fmt ------------------------------------------------------------------------------

MESSY = "# top\nx=1\n[a]\n\ty =   2  # note\n[]\na/z = 3\n"
FORMATTED = "# top\nx = 1\n[a]\n  y = 2 # note\n[]\na/z = 3\n"
MESSY_DIFF = (
    "--- m.i\n+++ m.i (formatted)\n@@ -1,6 +1,6 @@\n # top\n-x=1\n+x = 1\n [a]\n"
    "-\ty =   2  # note\n+  y = 2 # note\n []\n a/z = 3\n"
)


def test_fmt_prints_and_checks(tmp_path):
    write(tmp_path, "m.i", MESSY)
    write(tmp_path, "r.i", FORMATTED)
    assert run("fmt", "m.i", "r.i", cwd=tmp_path) == (0, FORMATTED * 2, "")
    assert run("fmt", "--indent-text", "\t", "m.i", cwd=tmp_path) == (0, FORMATTED.replace("  ", "\t"), "")
    assert run("fmt", "--check", "r.i", cwd=tmp_path) == (0, "", "")
    assert run("fmt", "--check", "m.i", "r.i", cwd=tmp_path) == (1, MESSY_DIFF, "m.i: not formatted\n")
    status, out, err = run("fmt", "--check", "--indent-text", "\t", "r.i", cwd=tmp_path)
    assert (status, err) == (1, "r.i: not formatted\n")
    assert out.startswith("--- r.i\n+++ r.i (formatted)\n") and "+\ty = 2 # note\n" in out
    write(tmp_path, "n.i", "x=1")
    diff = "--- n.i\n+++ n.i (formatted)\n@@ -1 +1 @@\n-x=1\n\\ No newline at end of file\n+x = 1\n"
    assert run("fmt", "--check", "n.i", cwd=tmp_path) == (1, diff, "n.i: not formatted\n")
    assert (tmp_path / "m.i").read_text() == MESSY


def test_fmt_in_place(tmp_path):
    m = write(tmp_path, "m.i", MESSY)
    r = write(tmp_path, "r.i", FORMATTED)
    m.chmod(0o640)
    os.utime(r, (0, 0))
    assert run("fmt", "--in-place", "m.i", "r.i", cwd=tmp_path) == (0, "", "")
    assert m.read_text() == FORMATTED and m.stat().st_mode & 0o777 == 0o640
    assert r.stat().st_mtime == 0  # already formatted: not written
    assert sorted(p.name for p in tmp_path.iterdir()) == ["m.i", "r.i"]
    # through a symbolic link, the target is rewritten and the link stays
    write(tmp_path, "t.i", MESSY)
    (tmp_path / "link.i").symlink_to("t.i")
    assert run("fmt", "--in-place", "link.i", cwd=tmp_path) == (0, "", "")
    assert (tmp_path / "link.i").is_symlink() and (tmp_path / "t.i").read_text() == FORMATTED


def test_fmt_keeps_includes_triple_quotes_and_crlf_and_never_rewrites_errors(tmp_path):
    files = {
        "inc.i": "x = 1\n  !include sub.i   # shared\n",
        "sub.i": "y = 2\n",
        "verb.i": "[a]\nv := '''two\n  lines'''\n[]\n",
        "crlf.i": "x=1\r\n# c  \r\n",
        "bad.i": "x = 1 ?\n",
    }
    for name, text in files.items():
        write(tmp_path, name, text)
    status, out, err = run("fmt", "--in-place", "inc.i", "verb.i", "crlf.i", "bad.i", cwd=tmp_path)
    assert (status, out, err) == (1, "", "bad.i:1:7: unexpected character '?'\nx = 1 ?\n      ^\n")
    assert (tmp_path / "inc.i").read_text() == "x = 1\n!include sub.i # shared\n"
    assert (tmp_path / "verb.i").read_text() == "[a]\n  v := '''two\n  lines'''\n[]\n"
    assert (tmp_path / "crlf.i").read_bytes() == b"x = 1\r\n# c\r\n"
    assert (tmp_path / "bad.i").read_text() == files["bad.i"]


# ---- get ------------------------------------------------------------------------------

GET_DOC = """\
[s]
  flag = true
  n = -12
  x = 2.5
  name = "a b"
  flags = 'true false'
  ns = '1 2 3'
  xs = '0.5 1e-8 3'
  grid = '1 2; 3 4 5'
  empty = ''
  v = '''${not expanded}'''
  ref = ${s/n}
[]
"""


@pytest.mark.parametrize(
    "path, type_, expected",
    [
        ("s/flag", "bool", "true\n"),
        ("s/n", "int", "-12\n"),
        ("s/n", "float", "-12.0\n"),
        ("s/x", "float", "2.5\n"),
        ("s/name", None, "a b\n"),
        ("s/name", "str", "a b\n"),
        ("s/ref", "int", "-12\n"),
        ("s/flags", "list-bool", "true\nfalse\n"),
        ("s/ns", "list-int", "1\n2\n3\n"),
        ("s/xs", "list-float", "0.5\n1e-08\n3.0\n"),
        ("s/name", "list-str", "a\nb\n"),
        ("s/empty", "list-int", ""),
        ("s/grid", "list-list-int", "1 2\n3 4 5\n"),
        ("s/grid", "list-list-float", "1.0 2.0\n3.0 4.0 5.0\n"),
        ("s/grid", "list-list-str", "1 2\n3 4 5\n"),
        ("s/grid", None, "1 2; 3 4 5\n"),
        ("s/v", None, "${not expanded}\n"),
    ],
)
def test_get(tmp_path, path, type_, expected):
    write(tmp_path, "g.i", GET_DOC)
    args = ["get", "g.i", path] + (["--type", type_] if type_ else [])
    assert run(*args, cwd=tmp_path) == (0, expected, "")


def test_get_a_section_prints_it(tmp_path):
    write(tmp_path, "g.i", "[s]\n  n=1\n  [t]\n  []\n[]\nu = 2\n")
    assert run("get", "g.i", "s", cwd=tmp_path) == (0, "[s]\n  n = 1\n  [t]\n  []\n[]\n", "")
    assert run("get", "g.i", "", cwd=tmp_path) == (0, "[s]\n  n = 1\n  [t]\n  []\n[]\nu = 2\n", "")


def test_get_with_pre_and_post_lines(tmp_path):
    write(tmp_path, "g.i", "[s]\n  n = 1\n[]\n")
    assert run("get", "g.i", "s/n", "--post", "s/n := 7", cwd=tmp_path) == (0, "7\n", "")
    assert run("get", "g.i", "d", "--pre", "d = 3", cwd=tmp_path) == (0, "3\n", "")


@pytest.mark.parametrize(
    "path, type_, expected",
    [
        ("s/zz", "int", "g.i: no parameter 's/zz'\n"),
        ("s", "int", "g.i:1:1: node has no value\n[s]\n^\n"),
        ("s/name", "int", "g.i:5:3: 'a b' is not a valid integer\n  name = \"a b\"\n  ^\n"),
        ("s/grid", "list-int", "g.i:9:3: '2;' is not a valid integer\n  grid = '1 2; 3 4 5'\n  ^\n"),
        (
            "s/v",
            "list-str",
            "g.i:11:3: verbatim (triple-quoted) field 's/v' can only be read as a string\n"
            "  v = '''${not expanded}'''\n  ^\n",
        ),
    ],
)
def test_get_errors_are_located(tmp_path, path, type_, expected):
    # one pre line: messages keep the document's own numbering
    write(tmp_path, "g.i", GET_DOC)
    args = ["get", "g.i", path, "--pre", "# defaults"] + (["--type", type_] if type_ else [])
    assert run(*args, cwd=tmp_path) == (1, "", expected)


# ---- json -----------------------------------------------------------------------------

JSON_DOC = """\
# comments and blank lines are left out

title = "Plate run"
n = 3
[mesh]
  nx = 10
  dx = 0.25
  big = 123456789012345678901234567890
  huge = 1e400
  hex = 0x10
  blocks = '10 20; 5 10'
  pair = '1.5 x'
  one = '5'
  empty = ''
  ok = true
  note = '''42'''
[]
[mesh]
  nx = 20
[]
dup = 1
[dup]
  inner = ${n}
[]
"""


def test_json(tmp_path):
    write(tmp_path, "j.i", JSON_DOC)
    write(tmp_path, "k.i", "!include j.i\nn = 4\n")
    status, out, err = run("json", "j.i", cwd=tmp_path)
    assert (status, err) == (0, "")
    assert out == """\
{
  "title": "Plate run",
  "n": "3",
  "mesh": [
    {
      "nx": "10",
      "dx": "0.25",
      "big": "123456789012345678901234567890",
      "huge": "1e400",
      "hex": "0x10",
      "blocks": "10 20; 5 10",
      "pair": "1.5 x",
      "one": "5",
      "empty": "",
      "ok": "true",
      "note": "42"
    },
    {
      "nx": "20"
    }
  ],
  "dup": [
    "1",
    {
      "inner": "3"
    }
  ]
}
"""
    status, out, err = run("json", "--typed", "--compact", "j.i", cwd=tmp_path)
    assert (status, err) == (0, "")
    assert out == (
        '{"title":["Plate","run"],"n":3,"mesh":[{"nx":10,"dx":0.25,"big":"123456789012345678901234567890","huge":"1e400",'
        '"hex":"0x10","blocks":[[10,20],[5,10]],"pair":[1.5,"x"],"one":5,"empty":"","ok":true,"note":"42"},'
        '{"nx":20}],"dup":[1,{"inner":3}]}\n'
    )
    # a field from an included file and one of the including document share a name
    status, out, err = run("json", "--compact", "k.i", "--post", "mesh/nx := 1", cwd=tmp_path)
    assert (status, err) == (0, "")
    assert json.loads(out)["n"] == ["3", "4"]
    assert json.loads(out)["mesh"] == [json.loads(run("json", "j.i", cwd=tmp_path)[1])["mesh"][0], {"nx": "20"}, {"nx": "1"}]


def test_json_deep_nesting_and_errors(tmp_path):
    depth = 5000
    write(tmp_path, "deep.i", "[a]\n" * depth + "x = 1\n" + "[]\n" * depth)
    status, out, err = run("json", "--compact", "deep.i", cwd=tmp_path)
    assert (status, err) == (0, "")
    assert out == '{"a":' * depth + '{"x":"1"}' + "}" * (depth - 1) + "}\n"
    write(tmp_path, "e.i", "[a]\n  x = ${nope}\n[]\n")
    status, out, err = run("json", "e.i", cwd=tmp_path)
    assert (status, out) == (1, "")
    # placed at the field, although the library raises it without a place
    assert err == "e.i:2:3: brace expression: no parameter 'nope' found in tree\n  x = ${nope}\n  ^\n"
    assert run("get", "e.i", "a/x", cwd=tmp_path) == (1, "", err)


# ---- progress -------------------------------------------------------------------------


def test_progress_only_on_a_terminal(tmp_path):
    names = [write(tmp_path, f"{i}.i", f"x = {i}\n").name for i in range(3)]
    # standard error is a pipe in every other test, and shows nothing but messages
    assert run("check", *names, cwd=tmp_path) == (0, "", "")
    leader, follower = pty.openpty()
    try:
        proc = lumox("check", *names, "bad.i", cwd=tmp_path, stderr=follower)
        os.close(follower)
        follower = -1
        seen = b""
        while True:
            try:
                chunk = os.read(leader, 4096)
            except OSError:  # EIO: the child side is closed
                break
            if not chunk:
                break
            seen += chunk
    finally:
        os.close(leader)
        if follower >= 0:
            os.close(follower)
    assert proc.returncode == 1 and proc.stdout == b""
    text = seen.decode().replace("\r\n", "\n")  # the terminal turns line ends into CR LF
    # the first file is always shown; the line is wiped before a message and at the end
    assert text.startswith("\r\x1b[K[1/4] 0.i")
    assert text.endswith("\r\x1b[Kbad.i: cannot open file 'bad.i'\n")


def test_names_and_lines_that_are_not_utf8(tmp_path):
    # file names are bytes to the system: messages give them back unchanged
    (tmp_path / os.fsdecode(b"\xfe.i")).write_bytes(b"x = 1 ?\n")
    proc = lumox("check", os.fsdecode(b"\xfe.i"), cwd=tmp_path)
    assert (proc.returncode, proc.stdout, proc.stderr) == (1, b"", b"\xfe.i:1:7: unexpected character '?'\nx = 1 ?\n      ^\n")
    # lines given to the parser must be text
    write(tmp_path, "a.i", "x = 1\n")
    proc = lumox("check", "a.i", "--post", os.fsdecode(b"y = \xff"), cwd=tmp_path)
    assert (proc.returncode, proc.stdout) == (2, b"")
    assert proc.stderr.endswith(b"lumox: error: --post lines must be valid UTF-8\n")
