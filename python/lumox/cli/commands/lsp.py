"""`lumox lsp`: the language server, on standard input and output."""

from __future__ import annotations

import argparse

from ..output import Output


def run(args: argparse.Namespace, output: Output) -> int:
    try:
        from lumox.lsp.server import main as serve
    except ModuleNotFoundError as e:
        output.err(f"lumox lsp needs the packages of the lsp extra (missing: {e.name}): pip install 'lumox[lsp]'")
        return 1
    return serve([])
