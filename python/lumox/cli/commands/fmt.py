"""`lumox fmt FILE...`: print each file formatted, rewrite it, or check that
it is formatted (printing a unified diff when it is not).

The formatter keeps everything a document holds (comments where they stand,
`:=`, include directives, triple-quoted values, the rows of multi-line
arrays, line ends) and changes only the layout, so every document that
parses can be rewritten; one with errors never is."""

from __future__ import annotations

import argparse
import difflib
import os
import tempfile

from ...document import Document as Lossless
from ..diagnostics import Diagnostic
from ..document import Document
from ..output import Output
from ..render import Reporter
from . import attempt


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


def unified_diff(name: str, old: str, new: str) -> str:
    """The changes from `old` to `new` as a unified diff, with diff's marker
    after a last line that has no line end."""
    out = []
    for line in difflib.unified_diff(
        old.splitlines(keepends=True), new.splitlines(keepends=True), fromfile=name, tofile=name + " (formatted)"
    ):
        out.append(line if line.endswith("\n") else line + "\n\\ No newline at end of file\n")
    return "".join(out)


def run(args: argparse.Namespace, output: Output) -> int:
    reporter = Reporter(output)
    status = 0

    def fmt(doc: Document) -> bool:
        lossless = Lossless.load(doc.name)
        old = doc.data().decode("utf-8")  # text that is not UTF-8 is reported as such
        new = lossless.format(args.indent_text)
        if not (args.in_place or args.check):
            output.out(new)
            return True
        if new == old:
            return True
        try:
            if args.check:
                output.out(unified_diff(doc.name, old, new))
                reporter.report(doc, Diagnostic(None, 0, 0, "not formatted"))
                return False
            _write_in_place(doc.name, new.encode("utf-8"))
        except OSError as e:
            reporter.report(doc, Diagnostic(None, 0, 0, f"cannot rewrite: {e.strerror}"))
            return False
        return True

    for i, name in enumerate(args.files):
        output.progress.step(i, name)
        if not attempt(Document(name), reporter, fmt):
            status = 1
    return status
