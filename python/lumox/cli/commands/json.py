"""`lumox json FILE`: print the document as JSON."""

from __future__ import annotations

import argparse
import json as pyjson

from ..diagnostics import relabel
from ..document import Document
from ..export import document_text
from ..output import Output
from ..render import Reporter
from ..schema import typed_instance
from . import attempt, load_schema


def run(args: argparse.Namespace, output: Output) -> int:
    reporter = Reporter(output)
    indent = None if args.compact else "  "

    def to_json(doc: Document) -> bool:
        output.out(document_text(doc, args.typed, indent))
        return True

    def with_schema(doc: Document) -> bool:
        assert schema is not None
        instance, problems = typed_instance(schema, doc.parse())
        if problems:
            reporter.report_all(doc, [relabel(doc, d) for d in problems])
            return False
        separators = (",", ":") if indent is None else (",", ": ")
        output.out(pyjson.dumps(instance, ensure_ascii=False, indent=indent, separators=separators) + "\n")
        return True

    schema = load_schema(args.schema, reporter) if args.schema else None
    if args.schema:
        if schema is None:
            return 1
        to_json = with_schema
    return 0 if attempt(Document(args.file, args.pre, args.post), reporter, to_json) else 1
