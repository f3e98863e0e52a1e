"""Runs the documents shown in the guide and describes what they make.

A guide example is one or more files: the first is the document that is
parsed, the others are files it includes. The text of an example separates
them with a line `--- NAME`; without such a line the document is `input.i`.
Every example is parsed from a scratch directory with `parse_file`, so the
messages read as `input.i:LINE:COLUMN: text`, as the command line prints them.
"""

from __future__ import annotations

import os
import tempfile
from pathlib import Path

import _lumox

DEFAULT_NAME = "input.i"
FILE_MARK = "--- "


def split_files(text: str) -> list[tuple[str, str]]:
    """The files of an example, as (name, text) pairs; each text ends with a
    line end."""
    files: list[tuple[str, list[str]]] = []
    for line in text.split("\n"):
        if line.startswith(FILE_MARK):
            files.append((line[len(FILE_MARK):].strip(), []))
        else:
            if not files:
                files.append((DEFAULT_NAME, []))
            files[-1][1].append(line)
    result = []
    for name, lines in files:
        while lines and lines[-1] == "":
            lines.pop()
        result.append((name, "\n".join(lines) + "\n"))
    return result


def _label(node: _lumox.Node) -> str:
    kind = node.type()
    if kind == _lumox.NodeType.Section:
        return f"[{node.path()}]"
    if kind == _lumox.NodeType.Field:
        return f"{node.path()} = {node.raw_val()}"
    if kind == _lumox.NodeType.Comment:
        return f"comment {node.text()}"
    if kind == _lumox.NodeType.Blank:
        return "blank line"
    return "document"


def dump(root: _lumox.Node, locations: bool = False) -> str:
    """The tree as an indented outline, one node a line."""
    lines: list[str] = []

    def walk(node: _lumox.Node, prefix: str, last: bool, top: bool) -> None:
        label = _label(node)
        if locations and node.line() > 0:
            label += f"    ({node.filename.name}:{node.line()}:{node.column()})"
        if top:
            lines.append(label)
            child_prefix = ""
        else:
            child_prefix = prefix + ("   " if last else "│  ")
            # A value of several lines continues under its first line.
            first, *more = label.split("\n")
            lines.append(prefix + ("└─ " if last else "├─ ") + first)
            hang = " " * (len(node.path()) + 3) if more else ""
            lines.extend(child_prefix + hang + line for line in more)
        kids = node.children()
        for i, kid in enumerate(kids):
            walk(kid, child_prefix, i == len(kids) - 1, False)

    walk(root, "", True, True)
    return "\n".join(lines)


class Outcome:
    """What parsing an example gave: a tree, or the messages of the error."""

    def __init__(self, root: _lumox.Root | None, messages: list[str]) -> None:
        self.root = root
        self.messages = messages

    @property
    def ok(self) -> bool:
        return self.root is not None


def run(text: str) -> Outcome:
    """Parses the first file of an example, with the others beside it."""
    files = split_files(text)
    old = os.getcwd()
    with tempfile.TemporaryDirectory(prefix="lumox-doc-") as tmp:
        for name, body in files:
            path = Path(tmp, name)
            path.parent.mkdir(parents=True, exist_ok=True)
            path.write_text(body, encoding="utf-8")
        os.chdir(tmp)
        try:
            root = _lumox.parse_file(files[0][0])
            return Outcome(root, [])
        except _lumox.Error as e:
            return Outcome(None, [str(m) for m in e.messages])
        finally:
            os.chdir(old)
