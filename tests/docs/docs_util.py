"""Where the documentation is, and the directive blocks of its pages, found
in their source."""

from __future__ import annotations

import re
from dataclasses import dataclass
from pathlib import Path

REPO = Path(__file__).resolve().parents[2]
DOCS = REPO / "docs"


def pages() -> list[Path]:
    """Every page of the site, in a stable order."""
    return sorted(p for p in DOCS.rglob("*.rst") if "_build" not in p.parts)


@dataclass
class Block:
    page: Path
    line: int  # 1-based line of the directive
    options: dict[str, str]
    content: str

    def __str__(self) -> str:
        return f"{self.page.name}:{self.line}"


def _indent(line: str) -> int:
    return len(line) - len(line.lstrip(" "))


def blocks(page: Path, directive: str) -> list[Block]:
    """The blocks of `.. DIRECTIVE::` on a page: options (a multi-line option
    value is joined by line ends) and the content, dedented."""
    lines = page.read_text(encoding="utf-8").split("\n")
    pattern = re.compile(r"^(\s*)\.\. " + re.escape(directive) + r"::(.*)$")
    found: list[Block] = []
    i = 0
    while i < len(lines):
        m = pattern.match(lines[i])
        if not m:
            i += 1
            continue
        start, base = i + 1, len(m.group(1))
        options: dict[str, str] = {}
        if m.group(2).strip():
            options["argument"] = m.group(2).strip()
        key = None
        i += 1
        while i < len(lines) and lines[i].strip() and _indent(lines[i]) > base:
            text = lines[i].strip()
            om = re.match(r":([\w-]+):\s*(.*)$", text)
            if om:
                key = om.group(1)
                options[key] = om.group(2)
            elif key is not None:
                options[key] = (options[key] + "\n" + text).strip()
            i += 1
        while i < len(lines) and not lines[i].strip():
            i += 1
        body: list[str] = []
        if i < len(lines) and _indent(lines[i]) > base:
            depth = _indent(lines[i])
            while i < len(lines) and (not lines[i].strip() or _indent(lines[i]) >= depth):
                body.append(lines[i][depth:])
                i += 1
        while body and not body[-1].strip():
            body.pop()
        found.append(Block(page, start, options, "\n".join(body)))
    return found
