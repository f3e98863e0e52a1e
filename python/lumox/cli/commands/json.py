"""`lumox json FILE`: print the document as JSON."""

from __future__ import annotations

import argparse

from ..document import Document
from ..export import document_text
from ..output import Output
from ..render import Reporter
from . import attempt


def run(args: argparse.Namespace, output: Output) -> int:
    reporter = Reporter(output)
    indent = None if args.compact else "  "

    def to_json(doc: Document) -> bool:
        output.out(document_text(doc.parse(), args.typed, indent))
        return True

    return 0 if attempt(Document(args.file, args.pre, args.post), reporter, to_json) else 1
