"""Document symbols (the outline of sections, fields and includes as
written) and folding ranges (sections, values of several lines, runs of
comment lines)."""

from __future__ import annotations

from lsprotocol import types

from lumox.lsp.outline import Field, Include, Outline, Section

_DETAIL_LIMIT = 60


def register(ls) -> None:
    @ls.feature(types.TEXT_DOCUMENT_DOCUMENT_SYMBOL)
    def document_symbol(ls, params: types.DocumentSymbolParams) -> list[types.DocumentSymbol]:
        analysis = ls.analysis(params.text_document.uri)
        return [_symbol(analysis.lines, item) for item in analysis.outline.children]

    @ls.feature(types.TEXT_DOCUMENT_FOLDING_RANGE)
    def folding_range(ls, params: types.FoldingRangeParams) -> list[types.FoldingRange]:
        analysis = ls.analysis(params.text_document.uri)
        return folding_ranges(analysis.lines, analysis.outline)


def _symbol(lines, item: Section | Field | Include) -> types.DocumentSymbol:
    if isinstance(item, Section):
        return types.DocumentSymbol(
            name=item.name,
            detail=None if item.closed else "not closed",
            kind=types.SymbolKind.Namespace,
            range=lines.range(item.start, item.end),
            selection_range=lines.range(item.name_start, item.name_end),
            children=[_symbol(lines, child) for child in item.children],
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


def folding_ranges(lines, outline: Outline) -> list[types.FoldingRange]:
    out = []

    def add(start: int, end: int, kind=None) -> None:
        first, last = lines.line_of(start), lines.line_of(end)
        if last > first:
            out.append(types.FoldingRange(start_line=first, end_line=last, kind=kind))

    for s in outline.sections:
        add(s.start, s.end if s.closed else max(s.start, s.end - 1), types.FoldingRangeKind.Region)
    for f in outline.fields:
        add(f.value_start, f.value_end)
    # Runs of comment lines fold as one.
    run_start = run_end = None
    for c in outline.comments:
        line = lines.line_of(c.start)
        if run_end is not None and line == lines.line_of(run_end) + 1 and lines.line_text(line).lstrip().startswith("#"):
            run_end = c.start
            continue
        if run_start is not None:
            add(run_start, run_end, types.FoldingRangeKind.Comment)
        run_start = run_end = c.start if lines.line_text(line).lstrip().startswith("#") else None
    if run_start is not None:
        add(run_start, run_end, types.FoldingRangeKind.Comment)
    out.sort(key=lambda r: (r.start_line, -r.end_line))
    return out
