"""Tests of the documentation: the guide's examples and messages, the grammar
description behind its diagrams, and the code of every page (Python
examples, command-line transcripts, the C++ quick start)."""

import shutil
import sys
from pathlib import Path

import pytest

REPO = Path(__file__).resolve().parents[2]
DOCS = REPO / "docs"
sys.path.insert(0, str(DOCS / "_ext"))


def pages() -> list[Path]:
    """Every page of the site, in a stable order."""
    return sorted(p for p in DOCS.rglob("*.rst") if "_build" not in p.parts)


@pytest.fixture
def examples_dir(tmp_path: Path, monkeypatch: pytest.MonkeyPatch) -> Path:
    """A scratch copy of docs/examples/ as the working directory, so that the
    pages' code finds its files and cannot change the checked-in ones."""
    work = tmp_path / "examples"
    shutil.copytree(DOCS / "examples", work)
    monkeypatch.chdir(work)
    return work
