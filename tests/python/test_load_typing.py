"""lumox.load and lumox.loads for type checkers: the result's type follows
`into`, and the example that uses them runs."""

import os
import pathlib
import subprocess
import sys

import pytest

import _lumox

ROOT = pathlib.Path(__file__).resolve().parents[2]
STUB_DIR = pathlib.Path(_lumox.__file__).parent


def run(*args: str, **kw) -> subprocess.CompletedProcess:
    env = dict(os.environ)
    env["PYTHONPATH"] = os.pathsep.join(p for p in sys.path if p)
    env["MYPYPATH"] = os.pathsep.join([str(STUB_DIR), str(ROOT / "python")])
    return subprocess.run([sys.executable, *args], capture_output=True, text=True, env=env, cwd=ROOT, timeout=600, **kw)


def test_callers_pass_strict_mode_and_wrong_use_is_caught(tmp_path):
    if not (STUB_DIR / "_lumox_data.pyi").exists():
        pytest.skip("no stubs beside the modules (the sanitizer build makes none)")
    proc = run("-m", "mypy", "--cache-dir", str(tmp_path / "cache"), "--strict", "examples/load_example.py")
    assert (proc.returncode, proc.stdout, proc.stderr) == (0, "Success: no issues found in 1 source file\n", "")

    bad = tmp_path / "bad.py"
    bad.write_text(
        "import dataclasses\n"
        "import lumox\n"
        "@dataclasses.dataclass\n"
        "class Mesh:\n"
        "    nx: int\n"
        "n: str = lumox.loads('nx = 1', into=Mesh).nx\n"
        "d: int = lumox.load('a.i')\n"
    )
    proc = run("-m", "mypy", "--cache-dir", str(tmp_path / "cache"), "--strict", "--no-error-summary", str(bad))
    assert proc.stdout == (
        f'{bad}:6: error: Incompatible types in assignment (expression has type "int", variable has type "str")'
        "  [assignment]\n"
        f'{bad}:7: error: Incompatible types in assignment (expression has type "dict[str, Any]", variable has type '
        '"int")  [assignment]\n'
    ), proc.stdout


def test_example_runs():
    proc = run("examples/load_example.py", "examples/simulation.i")
    assert (proc.returncode, proc.stderr) == (0, "")
    assert proc.stdout.splitlines() == [
        "nx=40 benches=[[10, 20, 10], [5, 10, 5]] tomatoes lamp=600.0 restart=None",
        "end_time=600.0 gable=11.5",
        "plain: grid/nz='8' prefix='day_newton'",
        "examples/simulation.i:71:1: unknown field 'nz' in Grid (section 'grid'); did you mean 'nx'?",
    ]
