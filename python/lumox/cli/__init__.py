"""The lumox command line.

    lumox check FILE...      parse each file; report errors the way compilers do
    lumox fmt FILE...        print each file in rendered form (or rewrite it, or
                             only check that it is in that form)
    lumox get FILE PATH      print one parameter, optionally through a typed read
    lumox json FILE          print the document as JSON

``lumox FILE...`` without a command is ``lumox fmt FILE...``.

Output for a document is deterministic: documents are read and written as
UTF-8 whatever the locale, and nothing depends on timing except the progress
line, which is drawn only on a terminal and only on standard error.

The parts: args (the grammar of the command line), commands/ (one module
per command), document (a file with its pre and post lines), diagnostics
(what is wrong and where, as data), diagnose (everything `check` finds),
render (diagnostics as text), export (the JSON form), output (standard
output, standard error and the progress line).
"""

from __future__ import annotations

import os
import sys
from collections.abc import Sequence

from .args import COMMANDS, build_parser, unknown_command
from .output import Output, Progress
from .schema import Unavailable

__all__ = ["main"]


def _utf8(text: str) -> bool:
    try:
        text.encode("utf-8")
    except UnicodeEncodeError:
        return False
    return True


def main(argv: Sequence[str] | None = None) -> int:
    words = list(sys.argv[1:] if argv is None else argv)
    parser = build_parser()
    if words and words[0] not in COMMANDS and words[0] not in ("-h", "--help", "--version"):
        problem = unknown_command(words[0])
        if problem is not None:
            parser.error(problem)
        words.insert(0, "fmt")  # the original form, `lumox FILE...`
    args = parser.parse_args(words)
    for option in ("pre", "post"):
        if not all(_utf8(line) for line in getattr(args, option, [])):
            parser.error(f"--{option} lines must be valid UTF-8")
    if not _utf8(getattr(args, "path", "")):
        parser.error("PATH must be valid UTF-8")

    files = getattr(args, "files", None) or [getattr(args, "file", "")]
    progress = Progress(len(files), sys.stderr)
    output = Output(progress)
    try:
        status: int = args.func(args, output)
    except Unavailable as e:
        parser.error(str(e))
    except KeyboardInterrupt:
        progress.clear()
        return 130
    except BrokenPipeError:
        # The reader went away (`lumox json x.i | head`): stop quietly, and
        # keep the interpreter from failing again when it flushes at exit.
        devnull = os.open(os.devnull, os.O_WRONLY)
        os.dup2(devnull, sys.stdout.fileno())
        return 1
    progress.clear()
    return status
