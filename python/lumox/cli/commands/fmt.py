"""`lumox fmt FILE...`: print each file in rendered form, rewrite it, or
check that it is in that form."""

from __future__ import annotations

import argparse
import difflib
import os
import tempfile
from pathlib import Path

import _lumox

from ..diagnostics import Diagnostic
from ..document import INCLUDE_RE, Document, is_verbatim, walk
from ..output import Output
from ..render import Reporter
from . import attempt

def _not_rewritable(doc: Document, root: _lumox.Node) -> Diagnostic | None:
    """Why the rendered form of the document would not read back as the same
    document, if it would not: the rendered form has the included files' text
    in place of each include directive, and triple-quoted values without their
    quotes."""
    data = doc.data()
    m = INCLUDE_RE.search(data)
    if m is not None:
        start = m.start(1)
        line = data.count(b"\n", 0, start) + 1
        column = start - (data.rfind(b"\n", 0, start) + 1) + 1
        return Diagnostic(
            Path(doc.name), line, column, "include directive: the rendered form would hold the included text instead"
        )
    for node in walk(root):
        if node.type() is _lumox.NodeType.Field and is_verbatim(node):
            return Diagnostic(
                node.filename,
                node.line(),
                node.column(),
                "triple-quoted value: the rendered form would lose its quotes",
            )
    return None


def _diff(doc: Document, text: str) -> str:
    """What rendering would change, as a unified diff."""
    old = doc.data().decode("utf-8", "replace").splitlines(keepends=True)
    new = text.splitlines(keepends=True)
    lines = difflib.unified_diff(old, new, fromfile=doc.name, tofile=doc.name + " (rendered)")
    # A last line without a line end is marked as diff(1) marks it.
    return "".join(line if line.endswith("\n") else line + "\n\\ No newline at end of file\n" for line in lines)


def _reads_back(text: str, indent_text: str) -> bool:
    try:
        return _lumox.parse_text(text).render(0, indent_text) == text
    except (_lumox.Error, UnicodeDecodeError):
        return False


def _write_in_place(name: str, data: bytes) -> None:
    """Replaces the file's contents at once (through a new file renamed over
    it), keeping its permissions; a symbolic link stays a link."""
    target = os.path.realpath(name)
    mode = os.stat(target).st_mode & 0o7777
    fd, tmp = tempfile.mkstemp(dir=os.path.dirname(target), prefix="." + os.path.basename(target) + ".")
    try:
        with os.fdopen(fd, "wb") as f:
            f.write(data)
        os.chmod(tmp, mode)
        os.replace(tmp, target)
    except BaseException:
        try:
            os.unlink(tmp)
        except OSError:
            pass
        raise


def run(args: argparse.Namespace, output: Output) -> int:
    reporter = Reporter(output)
    status = 0
    rewrite = args.in_place or args.check

    def fmt(doc: Document) -> bool:
        root = doc.parse()
        text = root.render(0, args.indent_text)
        if not rewrite:
            output.out(text)
            return True
        new = text.encode("utf-8")
        try:
            if new == doc.data():
                return True
            problem = _not_rewritable(doc, root)
            if problem is None and not _reads_back(text, args.indent_text):
                problem = Diagnostic(None, 0, 0, "the rendered form does not read back as the same document")
            if problem is not None:
                reporter.report(doc, problem)
                return False
            if args.check:
                output.out(_diff(doc, text))
                reporter.report(doc, Diagnostic(None, 0, 0, "not in rendered form"))
                return False
            _write_in_place(doc.name, new)
        except OSError as e:
            reporter.report(doc, Diagnostic(None, 0, 0, f"cannot {'read' if args.check else 'rewrite'}: {e.strerror}"))
            return False
        return True

    for i, name in enumerate(args.files):
        output.progress.step(i, name)
        if not attempt(Document(name), reporter, fmt):
            status = 1
    return status
