"""`lumox json FILE`: print the document as JSON."""

from __future__ import annotations

import argparse
from collections.abc import Callable

import _lumox

from ..diagnostics import read_at
from ..document import Document
from ..export import document_json, typed_value
from ..output import Output
from ..render import Reporter
from . import attempt


def run(args: argparse.Namespace, output: Output) -> int:
    reporter = Reporter(output)
    read: Callable[[_lumox.Node], object] = typed_value if args.typed else (lambda f: f.param_str())

    def value_of(field: _lumox.Node) -> object:
        return read_at(field, lambda: read(field))

    indent = None if args.compact else "  "

    def to_json(doc: Document) -> bool:
        output.out(document_json(doc.parse(), value_of, indent))
        return True

    return 0 if attempt(Document(args.file, args.pre, args.post), reporter, to_json) else 1
