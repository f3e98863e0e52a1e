import os
import subprocess
import sys
import textwrap

import pytest


def run_python(code: str, *args: str, cwd=None) -> subprocess.CompletedProcess:
    """Runs `code` in a fresh interpreter (same sys.path), so that a crash
    fails the test instead of ending pytest, and so that nanobind's exit-time
    leak report reaches stderr."""
    env = dict(os.environ)
    env["PYTHONPATH"] = os.pathsep.join(p for p in sys.path if p)
    return subprocess.run(
        [sys.executable, "-c", textwrap.dedent(code), *args],
        capture_output=True,
        text=True,
        env=env,
        cwd=cwd,
        timeout=300,
    )


def assert_clean_run(code: str) -> subprocess.CompletedProcess:
    proc = run_python(code)
    assert proc.returncode == 0, proc.stderr
    assert "leaked" not in proc.stderr, proc.stderr
    return proc


@pytest.fixture
def clean_run():
    return assert_clean_run
