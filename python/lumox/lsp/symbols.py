"""Document symbols (the outline of sections, fields and includes as
written) and folding ranges (sections, values of several lines, runs of
comment lines).

Both stop at `maxItemsComputed` items (a setting, 5000 by default), in
document order: a document of a million bytes holds tens of thousands of
fields, more than an outline view can show or a client take in quickly. The
server says in its log when it stopped.
"""

from __future__ import annotations

from typing import TYPE_CHECKING

from lsprotocol import types

from lumox.lsp.outline import Field, Include, Outline, Section
from lumox.lsp.positions import Lines

if TYPE_CHECKING:
    from lumox.lsp.server import LumoxServer

_DETAIL_LIMIT = 60


def register(ls: LumoxServer) -> None:
    @ls.feature(types.TEXT_DOCUMENT_DOCUMENT_SYMBOL)
    def document_symbol(ls: LumoxServer, params: types.DocumentSymbolParams) -> list[types.DocumentSymbol]:
        analysis = ls.analysis(params.text_document.uri)
        budget = [ls.max_items()]
        symbols = []
        for item in analysis.outline.children:
            if budget[0] <= 0:
                break
            symbols.append(_symbol(analysis.lines, item, budget))
        if budget[0] <= 0:
            ls.window_log_message(
                types.LogMessageParams(
                    type=types.MessageType.Info,
                    message=f"{params.text_document.uri}: the outline shows the first {ls.max_items()} items",
                )
            )
        return symbols

    @ls.feature(types.TEXT_DOCUMENT_FOLDING_RANGE)
    def folding_range(ls: LumoxServer, params: types.FoldingRangeParams) -> list[types.FoldingRange]:
        analysis = ls.analysis(params.text_document.uri)
        return folding_ranges(analysis.lines, analysis.outline, ls.max_items())


def _symbol(lines: Lines, item: Section | Field | Include, budget: list[int]) -> types.DocumentSymbol:
    """The symbol of an item and of as many items inside it as `budget`
    (a one-element list, counted down) allows."""
    budget[0] -= 1
    if isinstance(item, Section):
        children = []
        for child in item.children:
            if budget[0] <= 0:
                break
            children.append(_symbol(lines, child, budget))
        return types.DocumentSymbol(
            name=item.name,
            detail=None if item.closed else "not closed",
            kind=types.SymbolKind.Namespace,
            range=lines.range(item.start, item.end),
            selection_range=lines.range(item.name_start, item.name_end),
            children=children,
        )
    if isinstance(item, Field):
        detail = item.value.replace("\n", " ")
        if len(detail) > _DETAIL_LIMIT:
            detail = detail[: _DETAIL_LIMIT - 1] + "…"
        return types.DocumentSymbol(
            name=item.name,
            detail=(":= " if item.override else "= ") + detail,
            kind=types.SymbolKind.Field,
            range=lines.range(item.start, max(item.end, item.value_end)),
            selection_range=lines.range(item.start, item.end),
        )
    return types.DocumentSymbol(
        name=f"!include {item.path}",
        kind=types.SymbolKind.File,
        range=lines.range(item.start, item.path_end),
        selection_range=lines.range(item.path_start, item.path_end),
    )


def folding_ranges(lines: Lines, outline: Outline, limit: int) -> list[types.FoldingRange]:
    found: list[tuple[int, int, types.FoldingRangeKind | None]] = []

    def add(start: int, end: int, kind: types.FoldingRangeKind | None = None) -> None:
        first, last = lines.line_of(start), lines.line_of(end)
        if last > first:
            found.append((first, last, kind))

    for s in outline.sections:
        add(s.start, s.end if s.closed else max(s.start, s.end - 1), types.FoldingRangeKind.Region)
    for f in outline.fields:
        if "\n" in f.value:
            add(f.value_start, f.value_end)
    # Runs of comment lines fold as one (comments after a value do not count).
    runs: list[list[int]] = []
    for c in outline.comments:
        line = lines.line_of(c.start)
        if not lines.line_text(line).lstrip().startswith("#"):
            continue
        if runs and runs[-1][1] == line - 1:
            runs[-1][1] = line
        else:
            runs.append([line, line])
    found += [(first, last, types.FoldingRangeKind.Comment) for first, last in runs if last > first]
    found.sort(key=lambda r: (r[0], -r[1]))
    return [types.FoldingRange(start_line=a, end_line=b, kind=k) for a, b, k in found[:limit]]
