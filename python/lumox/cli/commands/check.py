"""`lumox check FILE...`: report everything wrong with each file."""

from __future__ import annotations

import argparse

from ..diagnose import diagnose
from ..document import Document
from ..output import Output
from ..render import Reporter


def run(args: argparse.Namespace, output: Output) -> int:
    reporter = Reporter(output)
    status = 0
    for i, name in enumerate(args.files):
        output.progress.step(i, name)
        doc = Document(name, args.pre, args.post)
        diagnostics = diagnose(doc)
        reporter.report_all(doc, diagnostics)
        if any(d.severity == "error" for d in diagnostics):
            status = 1
    return status
