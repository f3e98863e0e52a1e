"""Tokens of a document as written, with their places in the text.

The scanner here follows the library's own scanner mode for mode (top level,
section header, after a field name, value, unquoted value, arrays, brace
expressions, include path, triple-quoted strings), so that every token it
yields is one the parser would see, cut finer where an editor wants more
detail: a brace expression is split into its `${`, command, path or argument
words and `}`; spacing, line ends and triple-quote delimiters are tokens too.
Every character of the input belongs to exactly one token, so the texts of
`tokens(text)` joined give back `text`.

Offsets are indices into the Python string (code points); the highlighter and
the language server convert them to whatever their clients count.
"""

from __future__ import annotations

import enum
import re
from collections.abc import Iterator
from typing import NamedTuple


class Kind(enum.Enum):
    SPACE = "space"  # spaces, tabs and carriage returns
    NEWLINE = "newline"  # line ends, including those of a run of empty lines
    COMMENT = "comment"
    INCLUDE = "include"  # the `!include` keyword
    INCLUDE_PATH = "include path"
    SECTION_OPEN = "["
    SECTION_PATH = "section path"
    SECTION_CLOSE = "]"
    SECTION_END = "[]"
    FIELD_NAME = "field name"
    ASSIGN = "="
    OVERRIDE = ":="  # also written `:override=`
    NUMBER = "number"  # an integer or floating-point value or array element
    STRING = "string"  # an unquoted value, or the literal text around its brace expressions
    ARRAY_QUOTE = "array quote"
    ROW_SEPARATOR = ";"
    ELEMENT = "array element"
    VERBATIM_QUOTE = "triple quote"
    VERBATIM = "verbatim text"
    BRACE_OPEN = "${"
    BRACE_CLOSE = "}"
    BRACE_COMMAND = "brace command"  # env, raw, replace
    BRACE_PATH = "brace path"  # the path of a parameter reference
    BRACE_ARGUMENT = "brace argument"  # any other word inside a brace expression
    ERROR = "error"


class Token(NamedTuple):
    kind: Kind
    start: int
    end: int
    text: str


COMMANDS = ("env", "raw", "replace")

_NAME = re.compile(r"[A-Za-z0-9_./:<>*+\-!]+")
_SPACE = re.compile(r"[ \t\r]+")
_BLANK = re.compile(r"\n(?:[ \t]*\n)+")
_COMMENT = re.compile(r"#[^\n]*")
_HEADER_PATH = re.compile(r"[^ \t\r\n\[\]]+")
_HEADER_SPACE = re.compile(r"[ \t]+")
_NUMBER = re.compile(r"[+-]?(?:(?:[0-9]+\.[0-9]*|\.[0-9]+)(?:[eE][+-]?[0-9]+)?|[0-9]+[eE][+-]?[0-9]+|[0-9]+)")
_VALUE = re.compile(r"[^ \t\r\n\"#$'\[\\]+")
_ELEMENT = re.compile(r"[^ \t\r\n\"#$';\\]+")
_ARRAY_SPACE = re.compile(r"[ \t\r\n]+")
_INCLUDE_PATH = re.compile(r"[^ \t\r\n#][^\r\n#]*")
_BRACE_BODY = re.compile(r"[^$}]+")


def _run_end(pattern: re.Pattern[str], text: str, pos: int) -> int:
    """End of the run of `pattern` at `pos`, which the caller knows starts one."""
    m = pattern.match(text, pos)
    return m.end() if m is not None else pos + 1


def tokens(text: str) -> Iterator[Token]:
    """Every token of `text`, in order, covering the whole text."""
    return Scanner(text).run()


def brace_end(text: str, start: int) -> int:
    """End of the brace expression whose `${` is at `start`, the way the
    scanner reads it (`$` always takes the character after it, so `$}` does
    not close); -1 when the text ends first."""
    depth = 0
    i = start
    n = len(text)
    while i < n:
        c = text[i]
        if c == "$":
            if i + 1 < n and text[i + 1] == "{":
                depth += 1
            i += 2
            continue
        if c == "}":
            depth -= 1
            if depth == 0:
                return i + 1
        i += 1
    return -1


class Brace(NamedTuple):
    """One brace expression as the evaluator reads it: `words` are the
    (start, end) spans of its plain words, `nested` its nested expressions,
    `end` the index just past its closing `}` (-1 when unterminated)."""

    start: int
    end: int
    stop: int  # where its body stops: the closing `}`, or the end of the text read
    words: list[tuple[int, int]]
    nested: list[Brace]
    head_nested: bool  # the first word is a nested expression, so there is no head


def parse_brace(text: str, start: int, limit: int | None = None) -> Brace:
    """Reads the brace expression whose `${` is at `start`, as the evaluator
    does: `$` followed by `{` opens a level, `}` closes one, words are
    separated by spaces, tabs and line feeds; a nested expression is a word
    of its own."""
    n = len(text) if limit is None else limit
    depth = 1
    i = start + 2
    while i < n:
        if text.startswith("${", i):
            depth += 1
            i += 2
            continue
        if text[i] == "}":
            depth -= 1
            if depth == 0:
                break
        i += 1
    close = i if i < n else n
    end = close + 1 if i < n else -1
    words: list[tuple[int, int]] = []
    nested: list[Brace] = []
    head_nested = False
    j = start + 2
    first = True
    while j < close:
        if text[j] in " \t\n":
            j += 1
            continue
        if text.startswith("${", j):
            inner = parse_brace(text, j, close)
            nested.append(inner)
            head_nested = head_nested or first
            j = inner.end if inner.end > 0 else inner.stop
        else:
            k = j
            while k < close and text[k] not in " \t\n" and not text.startswith("${", k):
                k += 1
            words.append((j, k))
            j = k
        first = False
    return Brace(start, end, close, words, nested, head_nested)


def reference_path(text: str, brace: Brace) -> tuple[str, int, int] | None:
    """The parameter path a brace expression reads, with the span of the
    text naming it, or None when it reads none (env, raw, a computed path)."""
    if brace.head_nested or not brace.words:
        return None
    hs, he = brace.words[0]
    head = text[hs:he]
    if head in ("env", "raw"):
        return None
    if head == "replace":
        if len(brace.words) < 2:
            return None
        s, e = brace.words[1]
        # A nested expression before the first argument makes the path computed.
        if brace.nested and brace.nested[0].start < s:
            return None
        return text[s:e], s, e
    if len(brace.words) > 1:
        # `${a b}` reads the path "a b".
        s, e = brace.words[1]
        return head + " " + text[s:e], hs, e
    return head, hs, he


def brace_tokens(text: str, brace: Brace) -> Iterator[Token]:
    """The tokens of one brace expression, in order, covering it."""
    end = brace.end if brace.end > 0 else brace.stop
    yield Token(Kind.BRACE_OPEN, brace.start, brace.start + 2, "${")
    pos = brace.start + 2
    path = reference_path(text, brace)
    head = None if brace.head_nested or not brace.words else text[brace.words[0][0] : brace.words[0][1]]
    pieces: list[tuple[int, int, Brace | None]] = [(s, e, None) for s, e in brace.words]
    pieces += [(b.start, b.end if b.end > 0 else b.stop, b) for b in brace.nested]
    pieces.sort(key=lambda p: p[0])
    for index, (s, e, inner) in enumerate(pieces):
        if s > pos:
            yield Token(Kind.SPACE, pos, s, text[pos:s])
        if inner is not None:
            yield from brace_tokens(text, inner)
        elif index == 0 and head in COMMANDS:
            yield Token(Kind.BRACE_COMMAND, s, e, text[s:e])
        elif path is not None and path[1] <= s and e <= path[2]:
            yield Token(Kind.BRACE_PATH, s, e, text[s:e])
        else:
            yield Token(Kind.BRACE_ARGUMENT, s, e, text[s:e])
        pos = e
    if brace.end > 0:
        if brace.end - 1 > pos:
            yield Token(Kind.SPACE, pos, brace.end - 1, text[pos : brace.end - 1])
        yield Token(Kind.BRACE_CLOSE, brace.end - 1, brace.end, "}")
    elif end > pos:
        yield Token(Kind.SPACE, pos, end, text[pos:end])


def value_tokens(text: str, start: int, end: int, kind: Kind) -> Iterator[Token]:
    """A value that may hold brace expressions, cut into literal pieces of
    `kind` and the expressions' own tokens, as the expansion reads it."""
    pos = start
    while pos < end:
        at = text.find("${", pos, end)
        if at < 0:
            break
        if at > pos:
            yield Token(kind, pos, at, text[pos:at])
        brace = parse_brace(text, at, end)
        yield from brace_tokens(text, brace)
        if brace.end < 0:
            return
        pos = brace.end
    if pos < end:
        yield Token(kind, pos, end, text[pos:end])


class Scanner:
    """The scanner itself: `run` yields every token from `pos` on; `step`
    the tokens of one step at the top level, for callers that take the
    common cases another way and hand only the rest to the scanner."""

    def __init__(self, text: str) -> None:
        self.text = text
        self.pos = 0

    def tok(self, kind: Kind, end: int) -> Token:
        t = Token(kind, self.pos, end, self.text[self.pos : end])
        self.pos = end
        return t

    def run(self) -> Iterator[Token]:
        while self.pos < len(self.text):
            yield from self.step()

    def step(self) -> Iterator[Token]:
        """The tokens of one step at the top level: spacing, a line end, a
        comment, a section header or end, an include directive with its
        path, or a field with its value."""
        text = self.text
        c = text[self.pos]
        if c in " \t\r":
            yield self.tok(Kind.SPACE, _run_end(_SPACE, text, self.pos))
        elif c == "\n":
            m = _BLANK.match(text, self.pos)
            yield self.tok(Kind.NEWLINE, m.end() if m else self.pos + 1)
        elif c == "#":
            yield self.tok(Kind.COMMENT, _run_end(_COMMENT, text, self.pos))
        elif c == "[":
            if text.startswith("[]", self.pos):
                yield self.tok(Kind.SECTION_END, self.pos + 2)
            else:
                yield self.tok(Kind.SECTION_OPEN, self.pos + 1)
                yield from self.header()
        else:
            m = _NAME.match(text, self.pos)
            if m is None:
                yield self.tok(Kind.ERROR, self.pos + 1)
            elif m.group() == "!include":
                yield self.tok(Kind.INCLUDE, m.end())
                yield from self.include()
            else:
                yield self.tok(Kind.FIELD_NAME, m.end())
                yield from self.assign()

    def header(self) -> Iterator[Token]:
        text = self.text
        while self.pos < len(text):
            c = text[self.pos]
            if c in " \t":
                yield self.tok(Kind.SPACE, _run_end(_HEADER_SPACE, text, self.pos))
            elif c == "]":
                yield self.tok(Kind.SECTION_CLOSE, self.pos + 1)
                return
            elif c == "\n":
                yield self.tok(Kind.ERROR, self.pos + 1)
                return
            elif c in "\r[":
                yield self.tok(Kind.ERROR, self.pos + 1)
            else:
                yield self.tok(Kind.SECTION_PATH, _run_end(_HEADER_PATH, text, self.pos))

    def assign(self) -> Iterator[Token]:
        text = self.text
        while self.pos < len(text):
            c = text[self.pos]
            if c in " \t\r":
                yield self.tok(Kind.SPACE, _run_end(_SPACE, text, self.pos))
                continue
            if text.startswith(":override=", self.pos):
                yield self.tok(Kind.OVERRIDE, self.pos + 10)
            elif text.startswith(":=", self.pos):
                yield self.tok(Kind.OVERRIDE, self.pos + 2)
            elif c == "=":
                yield self.tok(Kind.ASSIGN, self.pos + 1)
            elif c == "\n":
                return  # the line end is scanned again at the top level
            else:
                yield self.tok(Kind.ERROR, self.pos + 1)
                return
            yield from self.value()
            return

    def value(self) -> Iterator[Token]:
        text = self.text
        while self.pos < len(text):
            c = text[self.pos]
            if c in " \t\r":
                yield self.tok(Kind.SPACE, _run_end(_SPACE, text, self.pos))
                continue
            if c == "\n":
                return
            if text.startswith("'''", self.pos) or text.startswith('"""', self.pos):
                yield from self.verbatim(c * 3)
            elif c in "'\"":
                yield from self.array(c)
            elif text.startswith("${", self.pos):
                yield from self.unquoted()
            else:
                number = _NUMBER.match(text, self.pos)
                plain = _VALUE.match(text, self.pos)
                if plain is None:
                    yield self.tok(Kind.ERROR, self.pos + 1)
                elif number is not None and number.end() == plain.end():
                    yield self.tok(Kind.NUMBER, number.end())
                else:
                    yield from self.unquoted()
            return

    def unquoted(self) -> Iterator[Token]:
        """An unquoted value: runs of value characters and brace expressions,
        up to the first character that can be in neither."""
        text = self.text
        start = i = self.pos
        n = len(text)
        while i < n:
            m = _VALUE.match(text, i)
            if m is not None:
                i = m.end()
            elif text.startswith("${", i):
                end = brace_end(text, i)
                i = n if end < 0 else end
            else:
                break
        self.pos = i
        yield from value_tokens(text, start, i, Kind.STRING)

    def array(self, quote: str) -> Iterator[Token]:
        text = self.text
        yield self.tok(Kind.ARRAY_QUOTE, self.pos + 1)
        while self.pos < len(text):
            c = text[self.pos]
            if c in " \t\r\n":
                yield self.tok(Kind.SPACE if c != "\n" else Kind.NEWLINE, _run_end(_ARRAY_SPACE, text, self.pos))
            elif c == quote:
                yield self.tok(Kind.ARRAY_QUOTE, self.pos + 1)
                return
            elif c == ";":
                yield self.tok(Kind.ROW_SEPARATOR, self.pos + 1)
            elif text.startswith("${", self.pos):
                end = brace_end(text, self.pos)
                end = len(text) if end < 0 else end
                yield from value_tokens(text, self.pos, end, Kind.ELEMENT)
                self.pos = end
            else:
                number = _NUMBER.match(text, self.pos)
                element = _ELEMENT.match(text, self.pos)
                if element is None:
                    yield self.tok(Kind.ERROR, self.pos + 1)
                elif number is not None and number.end() == element.end():
                    yield self.tok(Kind.NUMBER, number.end())
                else:
                    yield self.tok(Kind.ELEMENT, element.end())

    def include(self) -> Iterator[Token]:
        text = self.text
        while self.pos < len(text):
            c = text[self.pos]
            if c in " \t":
                yield self.tok(Kind.SPACE, _run_end(_HEADER_SPACE, text, self.pos))
            elif c == "\n":
                return
            elif c in "\r#":
                yield self.tok(Kind.ERROR, self.pos + 1)
                return
            else:
                end = _run_end(_INCLUDE_PATH, text, self.pos)
                stripped = len(text[self.pos : end].rstrip(" \t"))
                yield self.tok(Kind.INCLUDE_PATH, self.pos + stripped)
                if self.pos < end:
                    yield self.tok(Kind.SPACE, end)
                return

    def verbatim(self, delimiter: str) -> Iterator[Token]:
        text = self.text
        yield self.tok(Kind.VERBATIM_QUOTE, self.pos + 3)
        close = text.find(delimiter, self.pos)
        end = len(text) if close < 0 else close
        if end > self.pos:
            yield self.tok(Kind.VERBATIM, end)
        if close >= 0:
            yield self.tok(Kind.VERBATIM_QUOTE, close + 3)
