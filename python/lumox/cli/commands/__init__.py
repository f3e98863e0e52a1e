"""One module per command; each has a `run(args, output)` returning the exit status."""

from __future__ import annotations

from collections.abc import Callable

from ..diagnostics import failures
from ..document import Document
from ..render import Reporter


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
