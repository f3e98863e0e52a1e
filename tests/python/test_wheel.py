"""The release path: an sdist of the project, a wheel built from it for each
supported Python, repaired to a manylinux tag by auditwheel, installed into a
fresh virtual environment of that Python, where the module imports, documents
parse, the `lumox` console script runs and type checkers find the stubs.

Each wheel is built once, from scratch (about a minute). The build tools for
the running Python are the test environment's own; for another Python they
are installed, pinned as in scripts/requirements.txt, into a build venv."""

import os
import pathlib
import shutil
import subprocess
import sys
import sysconfig
import tarfile
import zipfile

import pytest

ROOT = pathlib.Path(__file__).resolve().parents[2]
PYTHONS = ("3.12", "3.13")


def run(*args, cwd, env=None, check=True):
    proc = subprocess.run(list(map(str, args)), capture_output=True, text=True, cwd=cwd, env=env, timeout=1200)
    if check:
        assert proc.returncode == 0, proc.stdout + proc.stderr
    return proc


def clean_env(*bin_dirs):
    """The environment without anything that points into the source or build tree."""
    env = {k: v for k, v in os.environ.items() if k not in ("PYTHONPATH", "PYTHONHOME", "VIRTUAL_ENV")}
    env["PATH"] = os.pathsep.join([*map(str, bin_dirs), env.get("PATH", "")])
    return env


def find_python(version):
    """An interpreter of `version` ("3.12"), looked for as scripts/dev does:
    pyenv's versions first, then pythonX.Y on PATH. None when there is none."""
    candidates = []
    pyenv = shutil.which("pyenv")
    if pyenv:
        root = subprocess.run([pyenv, "root"], capture_output=True, text=True).stdout.strip()
        if root:
            candidates += sorted(pathlib.Path(root, "versions").glob(f"{version}*/bin/python3"), reverse=True)
    if shutil.which(f"python{version}"):
        candidates.append(pathlib.Path(shutil.which(f"python{version}")))
    for c in candidates:
        probe = subprocess.run([c, "-c", "import sys; print('%d.%d' % sys.version_info[:2])"],
                               capture_output=True, text=True)
        if probe.returncode == 0 and probe.stdout.strip() == version:
            return c
    return None


def pinned(name):
    for line in (ROOT / "scripts" / "requirements.txt").read_text().splitlines():
        if line.split("==")[0].strip().lower() == name:
            return line.strip()
    raise AssertionError(f"{name} is not pinned in scripts/requirements.txt")


def tree(path):
    return sorted(str(p.relative_to(path)) for p in path.rglob("*"))


@pytest.fixture(scope="module")
def sdist(tmp_path_factory):
    """The sdist, unpacked."""
    dist = tmp_path_factory.mktemp("sdist")
    code = f"from scikit_build_core.build import build_sdist; print(build_sdist({str(dist)!r}))"
    name = run(sys.executable, "-c", code, cwd=ROOT).stdout.strip().splitlines()[-1]
    with tarfile.open(dist / name) as tar:
        tar.extractall(dist, filter="data")
    [src] = [p for p in dist.iterdir() if p.is_dir()]
    return src


def build_wheel(python, version, src, out, *config):
    """A wheel of `src` for `python` (of `version`), built in a temporary directory."""
    if version == "%d.%d" % sys.version_info[:2]:
        builder = sys.executable
    else:
        venv = out / "build-venv"
        run(python, "-m", "venv", venv, cwd=out)
        builder = venv / "bin" / "python"
        run(builder, "-m", "pip", "install", "-q", pinned("nanobind"), pinned("scikit-build-core"), cwd=out)
    dist = out / "dist"
    run(builder, "-m", "pip", "wheel", src, "--no-build-isolation", "--no-deps", "-q", "-w", dist, *config,
        cwd=out, env=clean_env(pathlib.Path(builder).parent))
    [wheel] = dist.glob("lumox-*.whl")
    return wheel


def fresh_venv(python, wheel, where):
    venv = where / "venv"
    run(python, "-m", "venv", "--without-pip", venv, cwd=where)
    run(sys.executable, "-m", "pip", "--python", venv / "bin" / "python", "install", "-q", "--no-index", "--no-deps",
        wheel, cwd=where)
    return venv


def smoke(venv, work):
    """Import, parse and the console script, with nothing of the source tree on the path."""
    env = clean_env()
    python = venv / "bin" / "python"
    work.mkdir()
    (work / "doc.i").write_text("[grid]\n  cells = 10\n  spans = '1 2; 3 4'\n[]\n")
    (work / "bad.i").write_text("x = 1\nx = 2\n")

    code = "import _lumox, lumox; print(_lumox.__file__); print(lumox.parse_file('doc.i').param_int('grid/cells'))"
    where, cells = run(python, "-c", code, cwd=work, env=env).stdout.splitlines()
    assert pathlib.Path(where).is_relative_to(venv) and cells == "10"

    lumox = venv / "bin" / "lumox"
    assert run(lumox, "check", "doc.i", cwd=work, env=env).stdout == ""
    proc = run(lumox, "check", "doc.i", "bad.i", cwd=work, env=env, check=False)
    assert (proc.returncode, proc.stdout, proc.stderr) == (
        1,
        "",
        "bad.i:2:1: duplicate field 'x': use ':=' to override\nx = 2\n^\n",
    )
    assert run(lumox, "get", "doc.i", "grid/spans", "--type", "list-list-int", cwd=work, env=env).stdout == "1 2\n3 4\n"
    assert run(lumox, "json", "--typed", "--compact", "doc.i", cwd=work, env=env).stdout == (
        '{"grid":{"cells":10,"spans":[[1,2],[3,4]]}}\n'
    )
    assert run(python, "-m", "lumox", "doc.i", cwd=work, env=env).stdout == (
        "[grid]\n  cells = 10\n  spans = '1 2; 3 4'\n[]\n"
    )


def test_sdist_holds_the_sources_and_no_build_products(sdist):
    files = set(tree(sdist))
    assert {"pyproject.toml", "CMakeLists.txt", "README.md", "lumox.pc.in", "include/lumox/values.hpp",
            "python/lumox/cli/__init__.py", "python/module.cpp", "src/CMakeLists.txt"} <= files
    assert not [f for f in files if f.split("/")[0] in ("build", ".venv", ".git") or "__pycache__" in f]


@pytest.mark.parametrize("version", PYTHONS)
def test_repaired_wheel_installs_and_runs_in_a_fresh_environment(version, sdist, tmp_path):
    python = find_python(version)
    if python is None:
        pytest.skip(f"no Python {version} found (looked in pyenv's versions and for python{version} on PATH)")

    before = tree(sdist)
    wheel = build_wheel(python, version, sdist, tmp_path)
    # The build ran elsewhere: the source tree is as it was.
    assert tree(sdist) == before

    repaired = tmp_path / "repaired"
    run(sys.executable, "-m", "auditwheel", "repair", "-w", repaired, wheel,
        cwd=tmp_path, env=clean_env(pathlib.Path(sysconfig.get_path("scripts"))))
    [wheel] = repaired.glob("lumox-*.whl")
    tag = "cp" + version.replace(".", "")
    assert f"-{tag}-{tag}-" in wheel.name and "manylinux_" in wheel.name, wheel.name
    names = set(zipfile.ZipFile(wheel).namelist())
    assert {"_lumox.pyi", "_lumox-stubs/__init__.pyi", "lumox/py.typed", "lumox/cli/__init__.py"} <= names
    assert any(n.startswith("_lumox.") and n.endswith(".so") for n in names)
    metadata = zipfile.ZipFile(wheel).read("lumox-0.1.0.dist-info/METADATA").decode()
    for line in ("Classifier: Typing :: Typed", "Provides-Extra: lsp", "Requires-Python: >=3.12"):
        assert line in metadata.splitlines()

    venv = fresh_venv(python, wheel, tmp_path)
    work = tmp_path / "work"
    smoke(venv, work)

    # A type checker finds the installed stubs (mypy from the test environment,
    # looking at the fresh environment's packages).
    (work / "use.py").write_text(
        "import _lumox\nimport lumox\n\n"
        "root = lumox.parse_file('doc.i')\n"
        "cells: int = root.param_int('grid/cells')\n"
        "rows: list[list[int]] = _lumox.parse_text('a = 1').param_list_list_int('a')\n"
        "bad: str = root.param_float('grid/cells')\n"
    )
    proc = run(
        sys.executable, "-m", "mypy", "--strict", "--no-error-summary", "--cache-dir", tmp_path / "cache",
        "--python-executable", venv / "bin" / "python", "use.py",
        cwd=work, env=clean_env(), check=False,
    )
    assert (proc.returncode, proc.stdout) == (
        1,
        'use.py:7: error: Incompatible types in assignment (expression has type "float", variable has type "str")'
        "  [assignment]\n",
    )


def test_sdist_builds_with_nothing_but_a_compiler(sdist, tmp_path):
    here = "%d.%d" % sys.version_info[:2]
    wheel = build_wheel(sys.executable, here, sdist, tmp_path, "-C", "cmake.define.BISON_EXECUTABLE=/nonexistent")
    smoke(fresh_venv(sys.executable, wheel, tmp_path), tmp_path / "work")
