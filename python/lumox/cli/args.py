"""The command line's grammar: commands, their arguments and options."""

from __future__ import annotations

import argparse
import difflib
import importlib.metadata
import os
import tomllib
from pathlib import Path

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


EXAMPLES = """\
examples:
  lumox check plate.i                      report errors and warnings, with notes
  lumox check --strict --format json *.i   for CI: warnings fail too, JSON lines out
  lumox check --pre 'solver/threads = 4' plate.i
  lumox check --schema plate.schema.json plate.i
  lumox fmt --check plate.i                show what formatting would change
  lumox get plate.i mesh/nx --type int     one value, read as an integer
  lumox get plate.i mesh                   a whole section
  lumox json --schema plate.schema.json plate.i
  lumox lsp                                the language server, for editors
"""


def version() -> str:
    """The installed package's version, or the source tree's."""
    try:
        return importlib.metadata.version("lumox")
    except importlib.metadata.PackageNotFoundError:
        pass
    try:
        with open(Path(__file__).resolve().parents[3] / "pyproject.toml", "rb") as f:
            return str(tomllib.load(f)["project"]["version"])
    except (OSError, KeyError, tomllib.TOMLDecodeError):
        return "unknown"


def unknown_command(word: str) -> str | None:
    """The usage error for a first word that is neither a command nor a file
    to format: one that looks like a misspelt command, or no file at all."""
    if word.startswith("-") or os.path.exists(word):
        return None
    close = difflib.get_close_matches(word, COMMANDS, n=1, cutoff=0.6)
    if close:
        return f"unknown command '{word}' (did you mean '{close[0]}'?)"
    if "." not in word and "/" not in word:
        return f"unknown command '{word}' (commands: {', '.join(COMMANDS)})"
    return None


def build_parser() -> argparse.ArgumentParser:
    parser = argparse.ArgumentParser(
        prog="lumox",
        description="Check, format, query and export lumox documents. "
        "Without a command, `lumox FILE...` is `lumox fmt FILE...`.",
        epilog=EXAMPLES,
        formatter_class=argparse.RawDescriptionHelpFormatter,
    )
    parser.add_argument("--version", action="version", version=f"lumox {version()}")
    sub = parser.add_subparsers(dest="command", required=True, metavar="{check,fmt,get,json,lsp}")

    p = sub.add_parser("check", help="parse each file and report its errors")
    p.add_argument("files", nargs="+", metavar="FILE")
    _extra_lines(p)
    p.add_argument("--strict", action="store_true", help="warnings fail the check too (exit status 1)")
    p.add_argument("--schema", metavar="SCHEMA", help="also check the document against this JSON Schema")
    p.add_argument("-W", dest="warnings", choices=("error",), help="-W error is --strict")
    p.add_argument(
        "--format",
        choices=("text", "json"),
        default="text",
        help="text for people (on standard error) or json for programs: "
        "one object per line on standard output",
    )
    p.set_defaults(func=check.run)

    p = sub.add_parser("fmt", help="print each file formatted")
    p.add_argument("files", nargs="+", metavar="FILE")
    p.add_argument("--indent-text", default="  ", metavar="TEXT", help="text of one indentation level (two spaces)")
    mode = p.add_mutually_exclusive_group()
    mode.add_argument("--in-place", action="store_true", help="rewrite each file that is not formatted")
    mode.add_argument("--check", action="store_true", help="print a diff and exit with 1 when a file is not formatted")
    p.set_defaults(func=fmt.run)

    p = sub.add_parser("get", help="print one parameter")
    p.add_argument("file", metavar="FILE")
    p.add_argument("path", metavar="PATH", help="slash-separated path of the parameter")
    p.add_argument("--type", choices=TYPES, help="read through the typed accessor of this type (default: str)")
    _extra_lines(p)
    p.set_defaults(func=get.run)

    p = sub.add_parser("json", help="print the document as JSON")
    p.add_argument("file", metavar="FILE")
    typing = p.add_mutually_exclusive_group()
    typing.add_argument(
        "--typed", action="store_true", help="booleans, numbers that read back exactly, lists and tables instead of strings"
    )
    typing.add_argument("--schema", metavar="SCHEMA", help="type each value as this JSON Schema says")
    p.add_argument("--compact", action="store_true", help="one line, without spacing")
    _extra_lines(p)
    p.set_defaults(func=json.run)

    p = sub.add_parser("lsp", help="run the language server on standard input and output")
    p.add_argument("--stdio", action="store_true", help=argparse.SUPPRESS)  # what some editors pass
    p.set_defaults(func=lsp.run)
    return parser
