"""Formatting of the whole document and of a range, through the lossless
formatter: comments, `:=`, includes and triple-quoted values stay as
written. The answer is the changed lines only, so the editor keeps its
cursor, marks and undo steps on the lines that did not change; a range
gets the changes that touch its lines. A document with errors is not
formatted.
"""

from __future__ import annotations

import difflib
import importlib
import re
from collections.abc import Callable
from typing import TYPE_CHECKING, cast

from lsprotocol import types

import _lumox

from lumox.lsp.positions import Lines

if TYPE_CHECKING:
    from lumox.lsp.server import LumoxServer

_LINE = re.compile(r"[^\n]*\n|[^\n]+\Z")

Formatter = Callable[[str, str], str]


def formatter() -> Formatter | None:
    """The lossless formatter, when this build of the package has it."""
    try:
        module = importlib.import_module("lumox.document")
    except ImportError:
        return None
    format_text = getattr(module, "format_text", None)
    return cast(Formatter, format_text) if callable(format_text) else None


def register(ls: LumoxServer) -> None:
    fmt = formatter()
    if fmt is None:
        return

    @ls.feature(types.TEXT_DOCUMENT_FORMATTING)
    def formatting(ls: LumoxServer, params: types.DocumentFormattingParams) -> list[types.TextEdit] | None:
        analysis = ls.analysis(params.text_document.uri)
        return edits(fmt, analysis.lines, params.options, None)

    @ls.feature(types.TEXT_DOCUMENT_RANGE_FORMATTING)
    def range_formatting(ls: LumoxServer, params: types.DocumentRangeFormattingParams) -> list[types.TextEdit] | None:
        analysis = ls.analysis(params.text_document.uri)
        lines = analysis.lines
        first = lines.line_of(lines.offset(params.range.start))
        last = lines.line_of(lines.offset(params.range.end))
        return edits(fmt, lines, params.options, (first, last))


def indent_text(options: types.FormattingOptions) -> str:
    return " " * max(1, options.tab_size) if options.insert_spaces else "\t"


def edits(
    fmt: Formatter, lines: Lines, options: types.FormattingOptions, only: tuple[int, int] | None
) -> list[types.TextEdit] | None:
    """The edits that turn the text into its formatted form, as runs of
    changed lines; with `only` (first and last line, from 0), the runs that
    touch those lines. None for a text that does not parse."""
    try:
        formatted = fmt(lines.text, indent_text(options))
    except _lumox.Error:
        return None
    if formatted == lines.text:
        return []
    old = _LINE.findall(lines.text)
    new = _LINE.findall(formatted)
    out = []
    matcher = difflib.SequenceMatcher(None, old, new, autojunk=False)
    for tag, i1, i2, j1, j2 in matcher.get_opcodes():
        if tag == "equal":
            continue
        if only is not None and (i2 - 1 < only[0] or i1 > only[1]) and not (i1 == i2 and only[0] <= i1 <= only[1]):
            continue
        start = lines.starts[i1] if i1 < len(lines.starts) else len(lines.text)
        end = lines.starts[i2] if i2 < len(lines.starts) else len(lines.text)
        out.append(types.TextEdit(range=lines.range(start, end), new_text="".join(new[j1:j2])))
    return out
