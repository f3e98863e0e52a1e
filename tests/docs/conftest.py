"""Fixtures of the documentation tests."""

import shutil
import sys
from pathlib import Path

import pytest

_repo = Path(__file__).resolve().parents[2]
sys.path[:0] = [str(Path(__file__).resolve().parent), str(_repo / "docs" / "_ext")]
# The module of the release build and the package, unless PYTHONPATH (as
# scripts/dev sets it) already names others.
sys.path += [str(_repo / "build" / "release" / "python"), str(_repo / "python")]

from docs_util import DOCS  # noqa: E402


@pytest.fixture
def examples_dir(tmp_path: Path, monkeypatch: pytest.MonkeyPatch) -> Path:
    """A scratch copy of docs/examples/ as the working directory, so that the
    pages' code finds its files and cannot change the checked-in ones."""
    work = tmp_path / "examples"
    shutil.copytree(DOCS / "examples", work)
    monkeypatch.chdir(work)
    return work
