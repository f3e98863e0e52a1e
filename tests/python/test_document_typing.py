"""The Document API passes mypy in strict mode on a typed example."""

import os
import pathlib
import subprocess
import sys

import pytest

import _lumox_document

ROOT = pathlib.Path(__file__).resolve().parents[2]


def test_typed_example_passes_strict_mode(tmp_path):
    env = dict(os.environ)
    env["MYPYPATH"] = os.pathsep.join([str(pathlib.Path(_lumox_document.__file__).parent), str(ROOT / "python")])
    proc = subprocess.run(
        [sys.executable, "-m", "mypy", "--cache-dir", str(tmp_path / "cache"), "--no-error-summary", "--strict",
         "tests/python/document_example.py"],
        capture_output=True, text=True, env=env, cwd=ROOT, timeout=600,
    )
    assert (proc.returncode, proc.stdout, proc.stderr) == (0, "", "")


def test_stubs_match_reference():
    stub = pathlib.Path(_lumox_document.__file__).with_name("_lumox_document.pyi")
    if not stub.exists():
        pytest.skip("no stubs beside the module (built without them)")
    assert stub.read_text() == (pathlib.Path(__file__).with_name("_lumox_document.pyi.ref")).read_text()
