"""Type stubs: a typed program over the API passes mypy in strict mode."""

import os
import pathlib
import subprocess
import sys

import _lumox

ROOT = pathlib.Path(__file__).resolve().parents[2]
STUB_DIR = pathlib.Path(_lumox.__file__).parent


def mypy(tmp_path, *args):
    env = dict(os.environ)
    env["MYPYPATH"] = os.pathsep.join([str(STUB_DIR), str(ROOT / "python")])
    return subprocess.run(
        [sys.executable, "-m", "mypy", "--cache-dir", str(tmp_path / "cache"), "--no-error-summary", *args],
        capture_output=True,
        text=True,
        env=env,
        cwd=ROOT,
        timeout=600,
    )


def test_stubs_and_marker_are_built():
    assert (STUB_DIR / "_lumox.pyi").is_file()
    assert (STUB_DIR / "py.typed").is_file()


def test_typed_programs_pass_strict_mode(tmp_path):
    # the example program and the command line's own code
    proc = mypy(tmp_path, "--strict", "examples/typed_example.py", "python/lumox")
    assert (proc.returncode, proc.stdout, proc.stderr) == (0, "", "")


def test_stub_itself_passes_strict_mode_but_for_bare_generics(tmp_path):
    # The module reports `children` as returning a bare `list` and path
    # arguments as `os.PathLike`, which strict mode's disallow-any-generics
    # refuses in the stub itself; everything else is checked.
    proc = mypy(tmp_path, "--strict", "--allow-any-generics", str(STUB_DIR / "_lumox.pyi"))
    assert (proc.returncode, proc.stdout, proc.stderr) == (0, "", "")


def test_wrong_use_is_caught(tmp_path):
    bad = tmp_path / "bad.py"
    bad.write_text(
        "import lumox\n"
        "root = lumox.parse_text('x = 1')\n"
        "n: str = root.param_int('x')\n"
        "root.render(indent_text=2)\n"
    )
    proc = mypy(tmp_path, "--strict", str(bad))
    assert proc.returncode == 1
    assert proc.stdout == (
        f'{bad}:3: error: Incompatible types in assignment (expression has type "int", variable has type "str")'
        "  [assignment]\n"
        f'{bad}:4: error: Argument "indent_text" to "render" of "Node" has incompatible type "int"; expected "str"'
        "  [arg-type]\n"
    )


def test_typed_example_runs():
    env = dict(os.environ)
    env["PYTHONPATH"] = os.pathsep.join(p for p in sys.path if p)
    proc = subprocess.run(
        [sys.executable, "examples/typed_example.py", "examples/simulation.i"],
        capture_output=True,
        text=True,
        env=env,
        cwd=ROOT,
        timeout=300,
    )
    assert (proc.returncode, proc.stderr) == (0, "")
    lines = proc.stdout.splitlines()
    assert lines[:3] == [
        "nx=40 dt=0.25 benches=[[10, 20, 10], [5, 10, 5]] restart=none",
        "removed <Field height=4.5>; nz=8",
        "solver: 1 field(s) at examples/simulation.i:1:1",
    ]
