"""The document as written: its sections, fields, include directives and
parameter references, each with its place in the text.

The library's tree is what a document means (sections merged, `:=` applied,
includes expanded) and exists only for a document without errors; the
outline is what the text says, and is built for any text: a construct the
parser would reject is skipped and the outline goes on after it, so an
editor still shows the sections and fields around a mistake. Unclosed
sections run to the end of the text.
"""

from __future__ import annotations

import re
from dataclasses import dataclass, field as dataclass_field

from lumox.syntax import Kind, Scanner, Token, parse_brace, reference_path

# Tokens that belong to a value, after the assignment operator.
_VALUE_KINDS = frozenset(
    {
        Kind.NUMBER,
        Kind.STRING,
        Kind.ARRAY_QUOTE,
        Kind.ROW_SEPARATOR,
        Kind.ELEMENT,
        Kind.VERBATIM_QUOTE,
        Kind.VERBATIM,
        Kind.BRACE_OPEN,
        Kind.BRACE_CLOSE,
        Kind.BRACE_COMMAND,
        Kind.BRACE_PATH,
        Kind.BRACE_ARGUMENT,
    }
)


def split_path(name: str) -> list[str]:
    """The components of a slash-separated name, as the parser cuts it:
    empty pieces are dropped; a name of only slashes is one piece."""
    pieces = [p for p in name.split("/") if p]
    return pieces or [name]


@dataclass(eq=False, slots=True)
class Reference:
    """A parameter reference `${path}` or `${replace path}` in a value."""

    path: str
    start: int  # span of the text naming the path
    end: int


@dataclass(eq=False, slots=True)
class Field:
    name: str  # as written, slashes included
    start: int  # span of the name
    end: int
    override: bool
    value_start: int
    value_end: int
    value: str
    verbatim: bool
    path: list[str] = dataclass_field(default_factory=list)
    references: list[Reference] = dataclass_field(default_factory=list)

    @property
    def fullpath(self) -> str:
        return "/".join(self.path)

    def last_piece(self) -> tuple[int, int]:
        """Span of the last component of the name, the field's own name."""
        piece = split_path(self.name)[-1]
        at = self.name.rfind(piece)
        return self.start + at, self.start + at + len(piece)


@dataclass(eq=False, slots=True)
class Section:
    name: str
    start: int  # the `[` of the header
    name_start: int
    name_end: int
    end: int  # just past the `[]`, or the end of the text when unclosed
    closed: bool
    path: list[str] = dataclass_field(default_factory=list)
    children: list[Section | Field | Include] = dataclass_field(default_factory=list)

    @property
    def fullpath(self) -> str:
        return "/".join(self.path)


@dataclass(eq=False, slots=True)
class Include:
    path: str
    start: int  # the `!include`
    path_start: int
    path_end: int


@dataclass(eq=False, slots=True)
class Outline:
    text: str
    children: list[Section | Field | Include] = dataclass_field(default_factory=list)
    sections: list[Section] = dataclass_field(default_factory=list)
    fields: list[Field] = dataclass_field(default_factory=list)
    includes: list[Include] = dataclass_field(default_factory=list)
    references: list[Reference] = dataclass_field(default_factory=list)
    comments: list[Token] = dataclass_field(default_factory=list)

    def section_at(self, offset: int) -> Section | None:
        """The innermost section whose body holds `offset`."""
        best = None
        for s in self.sections:
            if s.start < offset and (offset < s.end or (not s.closed and offset <= s.end)):
                if best is None or s.start > best.start:
                    best = s
        return best

    def field_at(self, offset: int) -> Field | None:
        """The field whose name holds `offset` (or touches it at its end)."""
        for f in self.fields:
            if f.start <= offset <= f.end:
                return f
        return None

    def reference_at(self, offset: int) -> Reference | None:
        for r in self.references:
            if r.start <= offset <= r.end:
                return r
        return None

    def include_at(self, offset: int) -> Include | None:
        for i in self.includes:
            if i.start <= offset <= i.path_end:
                return i
        return None

    def fields_named(self, fullpath: str) -> list[Field]:
        return [f for f in self.fields if f.fullpath == fullpath]


_NAMECHARS = r"A-Za-z0-9_./:<>*+\-!"
_SKIP = re.compile(r"[ \t\r\n]*")
# One whole item of the common forms, matched at once; everything else (and
# whatever this would read differently from the scanner) goes to the scanner.
_ITEM = re.compile(
    r"(?P<comment>#[^\n]*)"
    r"|(?P<end>\[\])"
    r"|\[[ \t]*(?P<header>[^ \t\r\n\[\]]+)[ \t]*\]"
    rf"|!include(?![{_NAMECHARS}])[ \t]*(?P<include>[^ \t\r\n#](?:[^\r\n#]*[^ \t\r\n#])?)"
    rf"|(?P<name>[{_NAMECHARS}]+)[ \t\r]*(?P<op>:override=|:=|=)[ \t\r]*"
    r"(?:(?P<verbatim>'''[\s\S]*?'''|\"\"\"[\s\S]*?\"\"\")"
    r"|(?P<array>(?!''')'[^'\"#$\\]*'|(?!\"\"\")\"[^'\"#$\\]*\")"
    r"|(?P<plain>(?:[^ \t\r\n\"#$'\[\\]|\$\{[^${}]*\})+)(?=[ \t\r\n#]|\Z))"
)
_PLAIN_RUN = re.compile(r"[^ \t\r\n\"#$'\[\\]*")
_NUMBER = re.compile(r"[+-]?(?:(?:[0-9]+\.[0-9]*|\.[0-9]+)(?:[eE][+-]?[0-9]+)?|[0-9]+[eE][+-]?[0-9]+|[0-9]+)")


def build(text: str, fast: bool = True) -> Outline:
    """The outline of `text`. The common forms of items are read with one
    pattern each (`fast`); the scanner reads the rest, and everything
    when `fast` is false: both give the same outline."""
    out = Outline(text)
    stack: list[Section] = []
    scanner = Scanner(text)
    n = len(text)
    pos = 0
    while pos < n:
        if fast:
            skip = _SKIP.match(text, pos)
            pos = skip.end() if skip is not None else pos
            if pos >= n:
                break
            m = _ITEM.match(text, pos)
            if m is not None and _fast_item(out, stack, m):
                pos = m.end()
                continue
        scanner.pos = pos
        _items(out, [t for t in scanner.step() if t.kind is not Kind.SPACE], stack)
        pos = scanner.pos
    return out


def _add(out: Outline, stack: list[Section], item: Section | Field | Include) -> None:
    (stack[-1].children if stack else out.children).append(item)


def _open(out: Outline, stack: list[Section], start: int, name: str, name_start: int) -> None:
    parent = stack[-1] if stack else None
    s = Section(name, start, name_start, name_start + len(name), len(out.text), False)
    s.path = (parent.path if parent else []) + split_path(name)
    _add(out, stack, s)
    out.sections.append(s)
    stack.append(s)


def _close(stack: list[Section], end: int) -> None:
    if stack:
        s = stack.pop()
        s.end = end
        s.closed = True


def _new_field(
    out: Outline, stack: list[Section], name: str, start: int, override: bool, vs: int, ve: int, verbatim: bool
) -> None:
    text = out.text
    parent = stack[-1] if stack else None
    f = Field(name, start, start + len(name), override, vs, ve, text[vs:ve], verbatim)
    f.path = (parent.path if parent else []) + split_path(name)
    if not verbatim and "${" in f.value:
        f.references = _references(text, vs, ve)
        out.references.extend(f.references)
    _add(out, stack, f)
    out.fields.append(f)


def _fast_item(out: Outline, stack: list[Section], m: re.Match[str]) -> bool:
    kind = m.lastgroup or ""
    if kind == "comment":
        out.comments.append(Token(Kind.COMMENT, m.start(), m.end(), m.group()))
    elif kind == "end":
        _close(stack, m.end())
    elif kind == "header":
        _open(out, stack, m.start(), m.group("header"), m.start("header"))
    elif kind == "include":
        inc = Include(m.group("include"), m.start(), m.start("include"), m.end("include"))
        _add(out, stack, inc)
        out.includes.append(inc)
    else:
        value = m.group(kind)
        if kind == "plain" and "${" in value:
            # `1${x}` is the number 1 followed by a stray `$` for the scanner.
            run = _PLAIN_RUN.match(value)
            if run is not None and _NUMBER.fullmatch(run.group()):
                return False
        if m.group("name") == "!include":
            return False
        _new_field(
            out, stack, m.group("name"), m.start(), m.group("op") != "=", m.start(kind), m.end(kind), kind == "verbatim"
        )
    return True


def _items(out: Outline, toks: list[Token], stack: list[Section]) -> None:
    """The items of a run of tokens (spacing left out); a construct the
    parser would reject is skipped."""
    i = 0
    n = len(toks)
    while i < n:
        t = toks[i]
        k = t.kind
        if k is Kind.COMMENT:
            out.comments.append(t)
            i += 1
        elif k is Kind.SECTION_OPEN:
            if i + 2 < n and toks[i + 1].kind is Kind.SECTION_PATH and toks[i + 2].kind is Kind.SECTION_CLOSE:
                _open(out, stack, t.start, toks[i + 1].text, toks[i + 1].start)
                i += 3
            else:
                i += 1
        elif k is Kind.SECTION_END:
            _close(stack, t.end)
            i += 1
        elif k is Kind.INCLUDE:
            if i + 1 < n and toks[i + 1].kind is Kind.INCLUDE_PATH:
                p = toks[i + 1]
                inc = Include(p.text, t.start, p.start, p.end)
                _add(out, stack, inc)
                out.includes.append(inc)
                i += 2
            else:
                i += 1
        elif k is Kind.FIELD_NAME and i + 1 < n and toks[i + 1].kind in (Kind.ASSIGN, Kind.OVERRIDE):
            i = _field(out, toks, i, stack)
        else:
            i += 1


def _field(out: Outline, toks: list[Token], i: int, stack: list[Section]) -> int:
    name, op = toks[i], toks[i + 1]
    j = i + 2
    n = len(toks)
    quotes = 0
    first = last = None
    verbatim = False
    while j < n:
        t = toks[j]
        in_array = quotes % 2 == 1
        if t.kind is Kind.NEWLINE and not in_array:
            break
        if t.kind not in _VALUE_KINDS and not (in_array and t.kind in (Kind.NEWLINE, Kind.ERROR)):
            break
        if t.kind is Kind.ARRAY_QUOTE:
            quotes += 1
        if t.kind is Kind.VERBATIM_QUOTE:
            verbatim = True
        if first is None:
            first = t
        last = t
        j += 1
        if quotes and quotes % 2 == 0:
            break  # an array ends its value
        if first.kind is Kind.NUMBER or (verbatim and t.kind is Kind.VERBATIM_QUOTE and t is not first):
            break
    vs = first.start if first else op.end
    ve = last.end if last else op.end
    _new_field(out, stack, name.text, name.start, op.kind is Kind.OVERRIDE, vs, ve, verbatim)
    return j


def _references(text: str, start: int, end: int) -> list[Reference]:
    """Parameter references of a value, nested ones included, in order."""
    found: list[Reference] = []
    pos = start
    while True:
        at = text.find("${", pos, end)
        if at < 0:
            break
        brace = parse_brace(text, at, end)
        todo = [brace]
        while todo:
            b = todo.pop()
            ref = reference_path(text, b)
            if ref is not None:
                found.append(Reference(ref[0], ref[1], ref[2]))
            todo += b.nested
        if brace.end < 0:
            break
        pos = brace.end
    found.sort(key=lambda r: r.start)
    return found
