"""`lumox get FILE PATH`: print one parameter, optionally through a typed
read, or a section in rendered form."""

from __future__ import annotations

import argparse

import _lumox

from ..diagnostics import read_at
from ..document import Document
from ..output import Output
from ..render import Reporter
from . import attempt


def _scalar_text(value: object) -> str:
    if isinstance(value, bool):
        return "true" if value else "false"
    if isinstance(value, float):
        return repr(value)
    return str(value)


def format_value(value: object) -> str:
    """Scalars on one line; lists one element per line; tables one row per
    line, elements separated by a space (elements never contain spacing)."""
    if isinstance(value, list):
        lines = []
        for item in value:
            if isinstance(item, list):
                lines.append(" ".join(_scalar_text(x) for x in item))
            else:
                lines.append(_scalar_text(item))
        return "".join(line + "\n" for line in lines)
    return _scalar_text(value) + "\n"


def run(args: argparse.Namespace, output: Output) -> int:
    reporter = Reporter(output)
    accessor = "param_" + (args.type or "str").replace("-", "_")

    def get(doc: Document) -> bool:
        root = doc.parse()
        target = root.find(args.path) if args.path else root
        read = getattr(root, accessor)
        if not isinstance(target, _lumox.Node):
            read(args.path)  # raises the library's message for a missing parameter
            return False
        if args.type is None and target.type() in (_lumox.NodeType.Section, _lumox.NodeType.Root):
            output.out(target.render())
            return True
        output.out(format_value(read_at(target, lambda: read(args.path))))
        return True

    return 0 if attempt(Document(args.file, args.pre, args.post), reporter, get) else 1
