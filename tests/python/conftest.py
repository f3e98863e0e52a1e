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


# ---- parse outcomes as text (the same forms as the native tests) ----------

def dump(top) -> str:
    """One line per node below `top`, two spaces of indent per level:
    "S name l:c", "F name=value l:c", "C text l:c" or "B". The native dump
    also marks implicit sections ("S*") and verbatim fields ("F!"), which the
    module does not show: compare with `unmarked`."""
    import _lumox as L

    out = []
    work = [(c, 0) for c in reversed(top.children())]
    while work:
        n, depth = work.pop()
        at = f" {n.line()}:{n.column()}"
        if isinstance(n, L.Section):
            line = f"S {n.path()}{at}"
        elif isinstance(n, L.Field):
            line = f"F {n.path()}={n.raw_val()}{at}"
        elif isinstance(n, L.Comment):
            line = f"C {n.text()}{at}"
        else:
            line = "B"
        out.append("  " * depth + line + "\n")
        work.extend((c, depth + 1) for c in reversed(n.children()))
    return "".join(out)


def unmarked(tree: str) -> str:
    """A native tree dump without the marks the module cannot show."""
    import re

    return re.sub(r"^( *)([SF])[*!] ", r"\1\2 ", tree, flags=re.MULTILINE)


def message_lines(err) -> list[str]:
    """The messages of an Error as "line:column message" lines."""
    return [f"{m.line}:{m.column} {m.message}" for m in err.messages]
