"""One module per command; each has a `run(args, output)` returning the exit status."""

from __future__ import annotations

from collections.abc import Callable

from ..diagnostics import Failure, failures
from ..document import Document
from ..render import Reporter
from ..schema import Schema


def attempt(doc: Document, reporter: Reporter, action: Callable[[Document], bool]) -> bool:
    """Runs one command on one document; reports its failure and returns
    whether it succeeded."""
    ok = False

    def act() -> None:
        nonlocal ok
        ok = action(doc)

    problems = failures(doc, act)
    if problems is not None:
        reporter.report_all(doc, problems)
        return False
    return ok


def load_schema(path: str, reporter: Reporter) -> Schema | None:
    """The schema at `path`, or None when it cannot be used (reported)."""
    try:
        return Schema.load(path)
    except Failure as e:
        reporter.report_all(Document(path), e.diagnostics)
        return None
