"""The brace expressions of a value, found the way the library expands them:
each top-level `${` up to the `}` that balances it, its first word and the
plain words after it. Used to place messages at the expression they are
about; the library alone gives expressions their value."""

from __future__ import annotations

import re
from dataclasses import dataclass, field

_STEP = re.compile(r"\$\{|\$.|\$\Z|\}", re.DOTALL)
_SPACING = " \t\n"


@dataclass
class Expression:
    """One top-level expression: its offsets in the value's text (`end` just
    past its `}`; None when it is never closed), its first plain word and
    the plain words after it, and the expressions nested in it."""

    start: int
    end: int | None
    head: str = ""
    args: list[str] = field(default_factory=list)
    nested: list[Expression] = field(default_factory=list)

    def walk(self) -> list[Expression]:
        """This expression and every one nested in it, outermost first."""
        found: list[Expression] = []
        stack = [self]
        while stack:
            e = stack.pop()
            found.append(e)
            stack.extend(reversed(e.nested))
        return found

    def lookup_path(self) -> str:
        """The path a parameter reference looks up ("" for `env` and `raw`)."""
        if self.head in ("env", "raw"):
            return ""
        if self.head == "replace":
            return self.args[0] if self.args else ""
        return self.head + (" " + self.args[0] if self.args else "")


def expressions(text: str) -> list[Expression]:
    found: list[Expression] = []
    pos = text.find("${")
    while pos >= 0:
        end = _close(text, pos)
        found.append(_expression(text, pos, end))
        if end is None:
            break
        pos = text.find("${", end)
    return found


def _close(text: str, start: int) -> int | None:
    depth = 0
    pos = start
    while True:
        m = _STEP.search(text, pos)
        if m is None:
            return None
        tok = m.group()
        if tok == "${":
            depth += 1
        elif tok == "}":
            depth -= 1
            if depth == 0:
                return m.end()
        pos = m.end()


# Expressions nested deeper are kept as words of their enclosing one, unparsed.
MAX_DEPTH = 64


def _expression(text: str, start: int, end: int | None, depth: int = 0) -> Expression:
    """The expression at `start` with its words: plain words run to spacing
    or to the next `${`; a nested word runs to its balancing `}`."""
    e = Expression(start, end)
    if end is None or depth > MAX_DEPTH:
        return e
    pos = start + 2
    stop_body = end - 1
    first = True
    while pos < stop_body:
        if text[pos] in _SPACING:
            pos += 1
            continue
        if text.startswith("${", pos):
            close = _close(text, pos)
            close = stop_body if close is None or close > stop_body else close
            e.nested.append(_expression(text, pos, close, depth + 1))
            pos = close
            first = False
            continue
        stop = pos
        while stop < stop_body and text[stop] not in _SPACING and not text.startswith("${", stop):
            stop += 1
        if first:
            e.head = text[pos:stop]
        else:
            e.args.append(text[pos:stop])
        first = False
        pos = stop
    return e
