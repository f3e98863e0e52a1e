"""The command line, python -m lumox."""

import pathlib

import _lumox as L

from conftest import run_python

EXAMPLE = pathlib.Path(__file__).resolve().parents[2] / "examples" / "simulation.i"
MAIN = "import runpy, sys; sys.argv[0] = 'lumox'; runpy.run_module('lumox', run_name='__main__')"


def test_renders_each_file(tmp_path):
    other = tmp_path / "b.i"
    other.write_text("a/b = 1\n")
    proc = run_python(MAIN, str(EXAMPLE), str(other))
    assert (proc.returncode, proc.stderr) == (0, "")
    assert proc.stdout == L.parse_file(EXAMPLE).render() + "[a]\n  b = 1\n[]\n"


def test_example_document_reads_as_intended():
    r = L.parse_file(EXAMPLE)
    assert r.find("executioner/end_time").raw_val() == "60"
    assert r.find("variables/temperature/initial").raw_val() == "${initial_conditions/ambient}"
    assert r.find("outputs/description").raw_val().count("\n") == 1


def test_failures_go_to_stderr(tmp_path):
    bad = tmp_path / "bad.i"
    bad.write_text("x = 1\n?\nx = 2\n")
    good = tmp_path / "good.i"
    good.write_text("y = 2\n")
    proc = run_python(MAIN, str(bad), str(good))
    assert proc.returncode == 1
    assert proc.stdout == "y = 2\n"
    assert proc.stderr == (
        f"{bad}:2:1: unexpected character '?'\n{bad}:3:1: duplicate field 'x': use ':=' to override\n"
    )
    proc = run_python(MAIN, str(tmp_path / "none.i"))
    assert (proc.returncode, proc.stdout) == (1, "")
    assert proc.stderr == f"cannot open file '{tmp_path / 'none.i'}'\n"


def test_usage():
    proc = run_python(MAIN)
    assert proc.returncode == 2 and "usage: python -m lumox [-h] FILE [FILE ...]" in proc.stderr
