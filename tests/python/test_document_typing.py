"""The Document API passes mypy in strict mode on a typed example."""

import os
import pathlib
import subprocess
import sys

import pytest

import _lumox_document

ROOT = pathlib.Path(__file__).resolve().parents[2]
STUB_DIR = pathlib.Path(_lumox_document.__file__).parent
# Only the release build makes stubs (a sanitizer build cannot import its
# modules to generate them).
needs_stubs = pytest.mark.skipif(
    not (STUB_DIR / "_lumox_document.pyi").exists() or not (STUB_DIR / "_lumox.pyi").exists(),
    reason="no stubs beside the modules (built without them)",
)


@needs_stubs
def test_typed_example_passes_strict_mode(tmp_path):
    env = dict(os.environ)
    env["MYPYPATH"] = os.pathsep.join([str(STUB_DIR), str(ROOT / "python")])
    command = [sys.executable, "-m", "mypy", "--cache-dir", str(tmp_path / "cache"), "--no-error-summary"]
    command += ["--strict", "tests/python/document_example.py"]
    proc = subprocess.run(command, capture_output=True, text=True, env=env, cwd=ROOT, timeout=600)
    assert (proc.returncode, proc.stdout, proc.stderr) == (0, "", "")


@needs_stubs
def test_stubs_match_reference():
    stub = STUB_DIR / "_lumox_document.pyi"
    assert stub.read_text() == (pathlib.Path(__file__).with_name("_lumox_document.pyi.ref")).read_text()
