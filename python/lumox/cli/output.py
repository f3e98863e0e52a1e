"""Where the command line writes: standard output as UTF-8 bytes, standard
error, and the progress line drawn on standard error."""

from __future__ import annotations

import os
import sys
import time
from typing import TextIO


class Progress:
    """A one-line `[i/n] file` indicator on standard error, drawn only when
    standard error is a terminal and there is more than one file."""

    INTERVAL = 0.1

    def __init__(self, total: int, stream: TextIO | None) -> None:
        self.stream = stream
        self.total = total
        self.enabled = total > 1 and stream is not None and stream.isatty()
        self.shown = False
        self.last = 0.0

    def step(self, index: int, name: str) -> None:
        if not self.enabled or self.stream is None:
            return
        now = time.monotonic()
        if self.shown and now - self.last < self.INTERVAL:
            return
        self.last = now
        width = max(_terminal_width(self.stream) - 1, 20)
        text = f"[{index + 1}/{self.total}] {name}"
        if len(text) > width:
            text = text[: width - 3] + "..."
        self.stream.write("\r\x1b[K" + text)
        self.stream.flush()
        self.shown = True

    def clear(self) -> None:
        if self.shown and self.stream is not None:
            self.stream.write("\r\x1b[K")
            self.stream.flush()
            self.shown = False


def _terminal_width(stream: TextIO) -> int:
    try:
        return os.get_terminal_size(stream.fileno()).columns
    except (OSError, ValueError):
        return 80


class Output:
    """Standard output (UTF-8 bytes, whatever the locale) and standard error,
    kept in order with each other and with the progress line."""

    def __init__(self, progress: Progress) -> None:
        self.progress = progress

    def out(self, text: str) -> None:
        self.progress.clear()
        sys.stderr.flush()
        sys.stdout.buffer.write(text.encode("utf-8"))
        sys.stdout.buffer.flush()

    def err(self, text: str) -> None:
        # File names that are not UTF-8 come back as the bytes they were given as.
        self.progress.clear()
        sys.stdout.flush()
        sys.stderr.flush()
        sys.stderr.buffer.write(text.encode("utf-8", "surrogateescape"))
        sys.stderr.buffer.flush()
