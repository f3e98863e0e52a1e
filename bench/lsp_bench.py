#!/usr/bin/env python3
"""Language server benchmark: how soon diagnostics arrive after a change of
a large document, and whether the server's memory stays flat over many
edits.

Starts `python -m lumox.lsp`, opens DOCUMENT, then makes EDITS small edits
one after the other (a digit of a value changed; every tenth edit puts a
stray character on a line, the next one takes it away again), each sent as
an incremental change and timed until the diagnostics of that version
arrive. The server's resident memory is read from /proc after opening and
after every tenth of the edits. With --symbols, the outline (document
symbols) is asked for after each edit as well, as editors do, and timed.

    gen_corpus.py --shape typical --size 1M --out /tmp/lsp-corpus
    PYTHONPATH=build/release/python:python .venv/bin/python bench/lsp_bench.py /tmp/lsp-corpus/typical_1M.i
"""

from __future__ import annotations

import argparse
import json
import os
import re
import statistics
import subprocess
import sys
import time
from pathlib import Path


class Client:
    """The least of a protocol client: framed JSON messages over pipes."""

    def __init__(self, command: list[str]) -> None:
        self.proc = subprocess.Popen(command, stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        self.next_id = 0

    def send(self, message: dict) -> None:
        body = json.dumps(message).encode("utf-8")
        self.proc.stdin.write(b"Content-Length: %d\r\n\r\n" % len(body) + body)
        self.proc.stdin.flush()

    def receive(self) -> dict:
        length = 0
        while True:
            line = self.proc.stdout.readline()
            if not line:
                raise RuntimeError("the server closed its output")
            if line in (b"\r\n", b"\n"):
                break
            name, _, value = line.decode("ascii").partition(":")
            if name.lower() == "content-length":
                length = int(value)
        return json.loads(self.proc.stdout.read(length))

    def request(self, method: str, params: dict) -> dict:
        self.next_id += 1
        ident = self.next_id
        self.send({"jsonrpc": "2.0", "id": ident, "method": method, "params": params})
        while True:
            message = self.receive()
            if message.get("id") == ident and "method" not in message:
                return message

    def notify(self, method: str, params: dict) -> None:
        self.send({"jsonrpc": "2.0", "method": method, "params": params})

    def diagnostics_of(self, version: int) -> list:
        while True:
            message = self.receive()
            if message.get("method") == "textDocument/publishDiagnostics":
                params = message["params"]
                if params.get("version") == version:
                    return params["diagnostics"]

    def rss_kib(self) -> int:
        status = Path(f"/proc/{self.proc.pid}/status").read_text()
        return int(re.search(r"VmRSS:\s+(\d+)", status).group(1))

    def close(self) -> None:
        try:
            self.request("shutdown", {})
            self.notify("exit", {})
            self.proc.wait(timeout=10)
        except Exception:
            self.proc.kill()


def percentile(values: list[float], p: float) -> float:
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(round(p * (len(ordered) - 1))))]


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("document", type=Path)
    parser.add_argument("--edits", type=int, default=1000)
    parser.add_argument("--symbols", action="store_true", help="also ask for the outline after every edit")
    args = parser.parse_args()

    text = args.document.read_text(encoding="utf-8")
    uri = args.document.resolve().as_uri()
    lines = text.split("\n")
    # Lines that end with a field's integer value: the edits change its last digit.
    from lumox.lsp.outline import build

    ends = {m.start() for m in re.finditer("\n", text)}
    targets = [
        text.count("\n", 0, f.value_end)
        for f in build(text).fields
        if re.fullmatch(r"-?[0-9]+", f.value) and f.value_end in ends
    ]
    if not targets:
        print("no line with a numeric value to edit", file=sys.stderr)
        return 2

    client = Client([sys.executable, "-m", "lumox.lsp"])
    client.request("initialize", {"processId": os.getpid(), "rootUri": None, "capabilities": {}})
    client.notify("initialized", {})
    start = time.perf_counter()
    client.notify(
        "textDocument/didOpen",
        {"textDocument": {"uri": uri, "languageId": "lumox", "version": 1, "text": text}},
    )
    opened = client.diagnostics_of(1)
    open_ms = (time.perf_counter() - start) * 1e3
    rss = [(0, client.rss_kib())]

    latencies: list[float] = []
    outline_ms: list[float] = []
    stray_line = None
    for k in range(args.edits):
        version = k + 2
        if stray_line is not None:
            # Take the stray character away again.
            line = stray_line
            col = len(lines[line])
            change = {"range": {"start": {"line": line, "character": col}, "end": {"line": line, "character": col + 2}}, "text": ""}
            stray_line = None
        elif k % 10 == 9:
            line = targets[(k * 7919) % len(targets)]
            col = len(lines[line])
            change = {"range": {"start": {"line": line, "character": col}, "end": {"line": line, "character": col}}, "text": " ?"}
            stray_line = line
        else:
            line = targets[(k * 7919) % len(targets)]
            col = len(lines[line]) - 1
            old = lines[line][col]
            new = str((int(old) + 1) % 10)
            lines[line] = lines[line][:col] + new + lines[line][col + 1 :]
            change = {"range": {"start": {"line": line, "character": col}, "end": {"line": line, "character": col + 1}}, "text": new}
        sent = time.perf_counter()
        client.notify(
            "textDocument/didChange",
            {"textDocument": {"uri": uri, "version": version}, "contentChanges": [change]},
        )
        diagnostics = client.diagnostics_of(version)
        latencies.append((time.perf_counter() - sent) * 1e3)
        if (stray_line is None) != (not diagnostics):
            print(f"edit {k}: unexpected diagnostics {diagnostics[:2]}", file=sys.stderr)
            return 1
        if args.symbols:
            t0 = time.perf_counter()
            client.request("textDocument/documentSymbol", {"textDocument": {"uri": uri}})
            outline_ms.append((time.perf_counter() - t0) * 1e3)
        if (k + 1) % max(1, args.edits // 10) == 0:
            rss.append((k + 1, client.rss_kib()))
    client.close()

    print(f"document: {args.document} ({len(text.encode('utf-8'))} bytes), {args.edits} edits")
    print(f"diagnostics after opening: {open_ms:.1f} ms ({len(opened)} diagnostics)")
    print(
        "diagnostics after a change: median {:.1f} ms, p95 {:.1f} ms, max {:.1f} ms".format(
            statistics.median(latencies), percentile(latencies, 0.95), max(latencies)
        )
    )
    if outline_ms:
        print(
            "outline after a change: median {:.1f} ms, p95 {:.1f} ms".format(
                statistics.median(outline_ms), percentile(outline_ms, 0.95)
            )
        )
    print("server memory (edits: RSS MiB): " + ", ".join(f"{n}: {kib / 1024:.1f}" for n, kib in rss))
    return 0


if __name__ == "__main__":
    sys.exit(main())
