"""`pip wheel .` builds a wheel that installs into a fresh virtual environment,
where the module imports, the `lumox` console script runs and type checkers
find the stubs. Builds with the build tools of the running environment, so
nothing is fetched; the build directory is the project's, so a second run
only relinks."""

import os
import pathlib
import subprocess
import sys
import zipfile

ROOT = pathlib.Path(__file__).resolve().parents[2]


def run(*args, cwd, env=None, check=True):
    proc = subprocess.run(list(map(str, args)), capture_output=True, text=True, cwd=cwd, env=env, timeout=1200)
    if check:
        assert proc.returncode == 0, proc.stdout + proc.stderr
    return proc


def test_wheel_installs_and_runs_in_a_fresh_environment(tmp_path):
    dist = tmp_path / "dist"
    run(sys.executable, "-m", "pip", "wheel", ROOT, "--no-build-isolation", "--no-deps", "-q", "-w", dist, cwd=ROOT)
    [wheel] = dist.glob("lumox-*.whl")
    names = set(zipfile.ZipFile(wheel).namelist())
    assert {"_lumox.pyi", "_lumox-stubs/__init__.pyi", "lumox/py.typed", "lumox/cli/__init__.py"} <= names
    assert any(n.startswith("_lumox.") and n.endswith(".so") for n in names)

    venv = tmp_path / "venv"
    run(sys.executable, "-m", "venv", "--without-pip", venv, cwd=tmp_path)
    python = venv / "bin" / "python"
    run(sys.executable, "-m", "pip", "--python", python, "install", "-q", "--no-index", "--no-deps", wheel, cwd=tmp_path)

    # Nothing of the source tree or the build tree may be on the path.
    env = {k: v for k, v in os.environ.items() if k not in ("PYTHONPATH", "PYTHONHOME", "VIRTUAL_ENV")}
    work = tmp_path / "work"
    work.mkdir()
    (work / "doc.i").write_text("[mesh]\n  nx = 10\n  size = '1 2; 3 4'\n[]\n")
    (work / "bad.i").write_text("x = 1\nx = 2\n")

    code = "import _lumox, lumox; print(_lumox.__file__); print(lumox.parse_file('doc.i').param_int('mesh/nx'))"
    proc = run(python, "-c", code, cwd=work, env=env)
    where, nx = proc.stdout.splitlines()
    assert pathlib.Path(where).is_relative_to(venv) and nx == "10"

    lumox = venv / "bin" / "lumox"
    assert run(lumox, "check", "doc.i", cwd=work, env=env).stdout == ""
    proc = run(lumox, "check", "doc.i", "bad.i", cwd=work, env=env, check=False)
    assert (proc.returncode, proc.stdout, proc.stderr) == (
        1,
        "",
        "bad.i:2:1: duplicate field 'x': use ':=' to override\nx = 2\n^\n",
    )
    assert run(lumox, "get", "doc.i", "mesh/size", "--type", "list-list-int", cwd=work, env=env).stdout == "1 2\n3 4\n"
    assert run(lumox, "json", "--typed", "--compact", "doc.i", cwd=work, env=env).stdout == (
        '{"mesh":{"nx":10,"size":[[1,2],[3,4]]}}\n'
    )
    assert run(python, "-m", "lumox", "doc.i", cwd=work, env=env).stdout == "[mesh]\n  nx = 10\n  size = '1 2; 3 4'\n[]\n"

    # A type checker finds the installed stubs (mypy from the test environment,
    # looking at the fresh environment's packages).
    (work / "use.py").write_text(
        "import _lumox\nimport lumox\n\n"
        "root = lumox.parse_file('doc.i')\n"
        "nx: int = root.param_int('mesh/nx')\n"
        "rows: list[list[int]] = _lumox.parse_text('a = 1').param_list_list_int('a')\n"
        "bad: str = root.param_float('mesh/nx')\n"
    )
    proc = run(
        sys.executable, "-m", "mypy", "--strict", "--no-error-summary", "--cache-dir", tmp_path / "cache",
        "--python-executable", python, "use.py",
        cwd=work, env=env, check=False,
    )
    assert (proc.returncode, proc.stdout) == (
        1,
        'use.py:7: error: Incompatible types in assignment (expression has type "float", variable has type "str")'
        "  [assignment]\n",
    )
