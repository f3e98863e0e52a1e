"""`lumox check FILE...`: report everything wrong with each file."""

from __future__ import annotations

import argparse

from ..diagnose import diagnose
from ..document import Document
from ..output import Output
from ..render import Reporter
from . import load_schema


def run(args: argparse.Namespace, output: Output) -> int:
    reporter = Reporter(output, args.format)
    schema = load_schema(args.schema, reporter) if args.schema else None
    if args.schema and schema is None:
        return 1
    failing = ("error", "warning") if args.strict or args.warnings == "error" else ("error",)
    status = 0
    for i, name in enumerate(args.files):
        output.progress.step(i, name)
        doc = Document(name, args.pre, args.post)
        diagnostics = diagnose(doc, schema)
        reporter.report_all(doc, diagnostics)
        if any(d.severity in failing for d in diagnostics):
            status = 1
    return status
