#!/usr/bin/env python3
"""Loading documents from Python, side by side with the json module.

Every comparison runs in this one process over several interleaved rounds
(each round times every contender once, in turn) and reports the median time
of each contender (wall time, and for work on one thread its CPU time too)
and the median of the per-round ratios to the first contender:

  loads    lumox.loads(typical.i) against json.loads(typical.json)
  typed    lumox.loads(typical.i, into=Doc) against json.loads(typical.json)
           plus building the same dataclasses from the dict (Doc and its
           nested dataclasses are made from the JSON rendition's shape)
  cli      `lumox json typical.i` against `jq . typical.json` (skipped
           when jq is not installed), output to /dev/null
  threads  two threads parsing four separate documents against one thread
           parsing them all, with _lumox.parse_text and with lumox.loads
           (a wall-time ratio of 0.59 or less is 1.7 times the throughput),
           and the CPU time of the busiest thread, which other work on the
           machine does not inflate

The corpus is generated outside the checkout:

    bench/gen_corpus.py --standard --out /tmp/lumox-corpus
    scripts/dev main
    PYTHONPATH=build/release/python:python .venv/bin/python bench/python_load.py \\
        /tmp/lumox-corpus/typical_20M --rounds 7

The cyclic garbage collector is off inside timed regions, and freeing a
result is never timed.
"""

from __future__ import annotations

import argparse
import dataclasses
import gc
import json
import keyword
import os
import shutil
import statistics
import subprocess
import sys
import threading
import time
from collections.abc import Callable
from typing import Any

import _lumox
import lumox


def timed(fn: Callable[[], object]) -> tuple[float, float]:
    """Wall time and this thread's CPU time of fn() (the CPU time is the
    steadier figure on a shared machine; it leaves out other threads)."""
    gc.disable()
    try:
        cpu = time.thread_time()
        start = time.perf_counter()
        result = fn()
        elapsed = time.perf_counter() - start
        cpu = time.thread_time() - cpu
    finally:
        gc.enable()
    del result
    return elapsed, cpu


def compare(title: str, contenders: dict[str, Callable[[], object]], rounds: int, cpu: bool = True) -> None:
    """Times every contender once per round, in turn; the first is the
    reference of the ratios (a ratio above 1 means the reference is faster)."""
    times: dict[str, list[tuple[float, float]]] = {name: [] for name in contenders}
    for _ in range(rounds):
        for name, fn in contenders.items():
            times[name].append(timed(fn))
    ref = next(iter(contenders))
    print(f"\n{title}")
    for name, ts in times.items():
        wall = [t[0] for t in ts]
        med = statistics.median(wall)
        spread = (max(wall) - min(wall)) / med if med else 0.0
        line = f"  {name:<30} wall {med * 1000:8.1f} ms  spread {spread:4.0%}"
        if cpu:
            line += f"  cpu {statistics.median(t[1] for t in ts) * 1000:8.1f} ms"
        if name != ref:
            ratio = statistics.median(t[0] / r[0] for t, r in zip(ts, times[ref]))
            line += f"  wall / ref {ratio:.2f}"
            if cpu:
                line += f"  cpu / ref {statistics.median(t[1] / r[1] for t, r in zip(ts, times[ref])):.2f}"
        print(line)


# ---- dataclasses for the typed comparison -----------------------------------------


def _field_name(key: str) -> bool:
    return key.isidentifier() and not keyword.iskeyword(key)


def _item_type(items: list[Any]) -> type:
    kinds = {type(x) for x in items}
    if kinds <= {bool}:
        return bool
    if kinds <= {int}:
        return int
    if kinds <= {int, float}:
        return float
    return str


class Shapes:
    """Dataclasses shaped like the JSON rendition: one per section path,
    field types from the JSON values."""

    def __init__(self) -> None:
        self.count = 0
        # per class: [(name, nested class or None)], for building from a dict
        self.fields: dict[type, list[tuple[str, type | None]]] = {}

    def make(self, obj: dict[str, Any], name: str) -> type:
        specs: list[tuple[str, Any]] = []
        nested: list[tuple[str, type | None]] = []
        for key, value in obj.items():
            if not _field_name(key):
                raise SystemExit(f"the typed comparison needs identifiers as names; {key!r} is not one")
            sub: type | None = None
            tp: Any
            if isinstance(value, dict):
                sub = tp = self.make(value, f"{name}_{key}")
            elif isinstance(value, list) and value and all(isinstance(r, list) for r in value):
                tp = list[list[_item_type([x for r in value for x in r])]]  # type: ignore[misc]
            elif isinstance(value, list):
                tp = list[_item_type(value)]  # type: ignore[misc]
            else:
                tp = type(value)
            specs.append((key, tp))
            nested.append((key, sub))
        self.count += 1
        cls = dataclasses.make_dataclass(name, specs)
        self.fields[cls] = nested
        return cls

    def build(self, cls: type, data: dict[str, Any]) -> object:
        """The dataclass `cls` from the dict json.loads gave."""
        return cls(**{k: (self.build(sub, data[k]) if sub else data[k]) for k, sub in self.fields[cls]})


# ---- threads ----------------------------------------------------------------------


def in_threads(fn: Callable[[str], object], texts: list[str], threads: int, cpu_log: list[float]) -> Callable[[], object]:
    """Parses every text once, spread over `threads` threads; appends to
    `cpu_log` the CPU time of the busiest thread."""

    def run() -> object:
        share = [texts[i::threads] for i in range(threads)]
        cpu = [0.0] * threads

        def work(i: int) -> None:
            start = time.thread_time()
            for t in share[i]:
                fn(t)
            cpu[i] = time.thread_time() - start

        workers = [threading.Thread(target=work, args=(i,)) for i in range(threads)]
        for w in workers:
            w.start()
        for w in workers:
            w.join()
        cpu_log.append(max(cpu))
        return None

    return run


def main() -> int:
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("stem", help="corpus document without extension: STEM.i and STEM.json are read")
    ap.add_argument("--rounds", type=int, default=7)
    ap.add_argument("--only", default="loads,typed,cli,threads", help="comma-separated comparisons to run")
    args = ap.parse_args()
    only = set(args.only.split(","))
    path_i, path_json = args.stem + ".i", args.stem + ".json"
    with open(path_i, encoding="utf-8") as f:
        text_i = f.read()
    with open(path_json, encoding="utf-8") as f:
        text_json = f.read()
    print(f"{path_i}: {len(text_i.encode()) / 1e6:.1f} MB; {path_json}: {len(text_json.encode()) / 1e6:.1f} MB")
    print(f"python {sys.version.split()[0]}, {os.cpu_count()} cores, load average {os.getloadavg()[0]:.1f}")

    if "loads" in only:
        compare(
            "plain data (dicts and strings)",
            {"json.loads(.json)": lambda: json.loads(text_json), "lumox.loads(.i)": lambda: lumox.loads(text_i)},
            args.rounds,
        )

    if "typed" in only:
        shapes = Shapes()
        doc = shapes.make(json.loads(text_json), "Doc")
        print(f"\n({shapes.count} dataclasses shaped like the document)")
        # both routes must build equal objects
        if lumox.loads(text_i, into=doc) != shapes.build(doc, json.loads(text_json)):
            print("  note: the two routes give different objects (the .i expands references the .json keeps)")
        compare(
            "typed (dataclasses)",
            {
                "json.loads + dataclasses": lambda: shapes.build(doc, json.loads(text_json)),
                "lumox.loads(into=Doc)": lambda: lumox.loads(text_i, into=doc),
            },
            args.rounds,
        )

    if "cli" in only:
        null = subprocess.DEVNULL
        env = dict(os.environ, PYTHONPATH=os.pathsep.join(p for p in sys.path if p))
        contenders: dict[str, Callable[[], object]] = {}
        jq = shutil.which("jq")
        if jq:
            contenders["jq . (.json)"] = lambda: subprocess.run([jq, ".", path_json], stdout=null, check=True)
        else:
            print("\n(jq not installed: `lumox json` is timed alone)")
        contenders["lumox json (.i)"] = lambda: subprocess.run(
            [sys.executable, "-m", "lumox", "json", path_i], stdout=null, check=True, env=env
        )
        contenders["lumox json --typed (.i)"] = lambda: subprocess.run(
            [sys.executable, "-m", "lumox", "json", "--typed", path_i], stdout=null, check=True, env=env
        )
        compare("command line, whole document to JSON", contenders, max(3, args.rounds // 2), cpu=False)

    if "threads" in only:
        # On a machine shared with other work the wall times say little; the
        # CPU time of the busiest thread says what two free cores would give
        # (a thread waiting for the interpreter lock spends no CPU time).
        texts = [text_i + f"\nbench_copy = {i}\n" for i in range(4)]
        for label, fn in (("_lumox.parse_text", _lumox.parse_text), ("lumox.loads", lumox.loads)):
            one: list[float] = []
            two: list[float] = []
            compare(
                f"{label}, 4 separate documents",
                {"1 thread": in_threads(fn, texts, 1, one), "2 threads": in_threads(fn, texts, 2, two)},
                args.rounds,
                cpu=False,
            )
            print(
                f"  busiest thread's CPU time: 1 thread {statistics.median(one) * 1000:.1f} ms,"
                f" 2 threads {statistics.median(two) * 1000:.1f} ms"
                f" (ratio {statistics.median(two) / statistics.median(one):.2f})"
            )
    return 0


if __name__ == "__main__":
    sys.exit(main())
