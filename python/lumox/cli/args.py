"""The command line's grammar: commands, their arguments and options."""

from __future__ import annotations

import argparse

from .commands import check, fmt, get, json, lsp

COMMANDS = ("check", "fmt", "get", "json", "lsp")

TYPES = (
    "bool",
    "int",
    "float",
    "str",
    "list-bool",
    "list-int",
    "list-float",
    "list-str",
    "list-list-int",
    "list-list-float",
    "list-list-str",
)


def _extra_lines(p: argparse.ArgumentParser) -> None:
    p.add_argument(
        "--pre", action="append", default=[], metavar="LINE", help="line parsed before the document (repeatable)"
    )
    p.add_argument(
        "--post", action="append", default=[], metavar="LINE", help="line parsed after the document (repeatable)"
    )


def build_parser() -> argparse.ArgumentParser:
    parser = argparse.ArgumentParser(
        prog="lumox",
        description="Check, format, query and export lumox documents. "
        "Without a command, `lumox FILE...` is `lumox fmt FILE...`.",
    )
    sub = parser.add_subparsers(dest="command", required=True, metavar="{check,fmt,get,json,lsp}")

    p = sub.add_parser("check", help="parse each file and report its errors")
    p.add_argument("files", nargs="+", metavar="FILE")
    _extra_lines(p)
    p.set_defaults(func=check.run)

    p = sub.add_parser("fmt", help="print each file in rendered form")
    p.add_argument("files", nargs="+", metavar="FILE")
    p.add_argument("--indent-text", default="  ", metavar="TEXT", help="text of one indentation level (two spaces)")
    mode = p.add_mutually_exclusive_group()
    mode.add_argument("--in-place", action="store_true", help="rewrite each file that is not in rendered form")
    mode.add_argument("--check", action="store_true", help="exit with 1 when a file is not in rendered form")
    p.set_defaults(func=fmt.run)

    p = sub.add_parser("get", help="print one parameter")
    p.add_argument("file", metavar="FILE")
    p.add_argument("path", metavar="PATH", help="slash-separated path of the parameter")
    p.add_argument("--type", choices=TYPES, help="read through the typed accessor of this type (default: str)")
    _extra_lines(p)
    p.set_defaults(func=get.run)

    p = sub.add_parser("json", help="print the document as JSON")
    p.add_argument("file", metavar="FILE")
    p.add_argument("--typed", action="store_true", help="guess booleans, numbers and lists instead of strings")
    p.add_argument("--compact", action="store_true", help="one line, without spacing")
    _extra_lines(p)
    p.set_defaults(func=json.run)

    p = sub.add_parser("lsp", help="run the language server on standard input and output")
    p.add_argument("--stdio", action="store_true", help=argparse.SUPPRESS)  # what some editors pass
    p.set_defaults(func=lsp.run)
    return parser
