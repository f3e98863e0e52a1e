#!/usr/bin/env python3
"""Fuzzing of the editor support's reading of documents (the Python token
scanner and the language server's outline), by mutation of the seed corpus,
for a number of seconds:

- the tokens of any text cover it exactly, in order;
- the outline read item by item with patterns equals the outline read by the
  scanner token by token;
- for a text the library parses (includes left out), the scanner finds no
  error token, and every field of the library's tree that the text itself
  wrote is a field of the outline, at the same place.

    PYTHONPATH=build/release/python:python .venv/bin/python fuzz/editor_syntax.py [SECONDS]

A failing text is written to build/fuzz/artifacts/editor_syntax-N.i and the
run ends with status 1.
"""

from __future__ import annotations

import random
import sys
import time
from pathlib import Path

import _lumox

from lumox.lsp.outline import Field, Include, Section, build
from lumox.lsp.positions import Lines
from lumox.syntax import Kind, tokens

ROOT = Path(__file__).resolve().parents[1]
PIECES = [
    "${", "}", "$", "'", '"', "'''", '"""', "[", "]", "[]", "\n", "\n\n", "\r\n", ":=", ":override=", "=", ";",
    "#", " ", "\t", "/", "é", "😀", "!include ", "${env ", "${raw ", "${replace ", "x", "1", "-2.5e3", "a/b",
]


def dump(outline) -> list:
    def item(x):
        if isinstance(x, Section):
            return ("section", x.name, x.start, x.end, x.closed, [item(c) for c in x.children])
        if isinstance(x, Field):
            return ("field", x.name, x.start, x.override, x.value_start, x.value_end, x.verbatim,
                    [(r.path, r.start, r.end) for r in x.references])
        assert isinstance(x, Include)
        return ("include", x.path, x.start, x.path_start, x.path_end)

    return [item(x) for x in outline.children] + [(c.start, c.text) for c in outline.comments]


def native_fields(text: str) -> set[tuple[int, int]] | None:
    if "!include" in text:
        return None
    try:
        root = _lumox.parse_text(text)
    except (_lumox.Error, UnicodeError):
        return None
    found = set()
    todo = [root]
    while todo:
        node = todo.pop()
        for child in node.children():
            if child.type() is _lumox.NodeType.Section:
                todo.append(child)
            elif child.type() is _lumox.NodeType.Field:
                found.add((child.line(), child.column()))
    return found


def check(text: str) -> str | None:
    """What is wrong with the reading of `text`, or None."""
    toks = list(tokens(text))
    if "".join(t.text for t in toks) != text or any(a.end != b.start for a, b in zip(toks, toks[1:])):
        return "tokens do not cover the text"
    fast = build(text)
    if dump(fast) != dump(build(text, fast=False)):
        return "the two outlines differ"
    native = native_fields(text)
    if native is not None:
        if any(t.kind is Kind.ERROR for t in toks):
            return "an error token in a text that parses"
        lines = Lines(text)
        written = {lines.to_library(f.start) for f in fast.fields}
        if not native <= written:
            return f"fields of the tree missing from the outline: {sorted(native - written)[:3]}"
    return None


def mutate(rng: random.Random, text: str, seeds: list[str]) -> str:
    for _ in range(rng.randrange(1, 5)):
        at = rng.randrange(len(text) + 1)
        op = rng.randrange(4)
        if op == 0:
            text = text[:at] + rng.choice(PIECES) + text[at:]
        elif op == 1:
            text = text[:at] + text[at + rng.randrange(1, 8) :]
        elif op == 2:
            b = rng.randrange(len(text) + 1)
            a, b = sorted((at, b))
            text = text[:b] + text[a:b] + text[b:]
        else:
            other = rng.choice(seeds)
            b = rng.randrange(len(other) + 1)
            text = text[:at] + other[b : b + rng.randrange(1, 80)] + text[at:]
    return text


def main() -> int:
    seconds = float(sys.argv[1]) if len(sys.argv) > 1 else 60.0
    seeds = [
        p.read_bytes().decode("utf-8", errors="replace")
        for p in sorted(ROOT.glob("fuzz/corpus/*/*.i")) + sorted(ROOT.glob("examples/**/*.i"))
    ]
    rng = random.Random()
    end = time.monotonic() + seconds
    runs = 0
    while time.monotonic() < end:
        text = mutate(rng, rng.choice(seeds), seeds)
        problem = check(text)
        runs += 1
        if problem is not None:
            out = ROOT / "build" / "fuzz" / "artifacts"
            out.mkdir(parents=True, exist_ok=True)
            path = out / f"editor_syntax-{runs}.i"
            path.write_text(text, encoding="utf-8", errors="surrogatepass")
            print(f"{problem}: {path}", file=sys.stderr)
            return 1
    print(f"editor_syntax: {runs} texts in {seconds:.0f} s, no finding")
    return 0


if __name__ == "__main__":
    sys.exit(main())
