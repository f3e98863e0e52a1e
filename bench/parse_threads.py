#!/usr/bin/env python3
"""Parses in threads: the throughput of 2 threads against 1 on separate
documents, for _lumox.parse_text and _lumox.parse_file.

Each round parses the same 4 documents (copies of STEM.i, each with a line
of its own) once on 1 thread and once spread over 2 threads, in turns whose
order alternates from round to round; the tree of each parse is dropped at
once, so freeing it is part of the time. parse_text gets a fresh str each
time (made before the clock starts), as a text just read would be: no
UTF-8 form is cached in it. The figure is the median over the rounds of
(time on 1 thread) / (time on 2 threads): 2.0 would be two cores fully
used. The CPU time of the busiest thread is shown too (a thread waiting for
the interpreter lock spends none).

With --count N nothing is timed: N of the documents are parsed with
parse_text, one after the other on one thread, each from a fresh str, for
instruction counts under callgrind (the str copies are made first; the
difference between --count 4 and --count 0 is the parses and the freeing of
their trees).

Usage:
  parse_threads.py STEM [--rounds N] [--only parse_text,parse_file]
  parse_threads.py STEM --count N
    STEM = a corpus document without extension (DIR/typical_20M)
"""

import argparse
import os
import statistics
import sys
import tempfile
import threading
import time

import _lumox

DOCUMENTS = 4


def run(fn, items, threads):
    """Wall time of parsing every item once over `threads` threads, and the
    CPU time of the busiest thread."""
    share = [items[i::threads] for i in range(threads)]
    cpu = [0.0] * threads
    start = threading.Barrier(threads + 1)

    def work(i):
        start.wait()
        t = time.thread_time()
        for item in share[i]:
            fn(item)
        cpu[i] = time.thread_time() - t

    workers = [threading.Thread(target=work, args=(i,)) for i in range(threads)]
    for w in workers:
        w.start()
    start.wait()
    wall = time.perf_counter()
    for w in workers:
        w.join()
    return time.perf_counter() - wall, max(cpu)


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("stem")
    ap.add_argument("--rounds", type=int, default=7)
    ap.add_argument("--only", default="parse_text,parse_file")
    ap.add_argument("--count", type=int)
    a = ap.parse_args()
    with open(a.stem + ".i", encoding="utf-8") as f:
        text = f.read()
    texts = [text + f"\nbench_copy = {i}\n" for i in range(DOCUMENTS)]
    if a.count is not None:
        fresh = [t.encode().decode() for t in texts]
        for t in fresh[: a.count]:
            root = _lumox.parse_text(t)
            del root
        return
    print(f"{a.stem}.i: {len(text.encode()) / 1e6:.1f} MB, {DOCUMENTS} documents; python {sys.version.split()[0]}, "
          f"{os.cpu_count()} cores, load average {os.getloadavg()[0]:.1f}")

    with tempfile.TemporaryDirectory() as tmp:
        paths = []
        for i, t in enumerate(texts):
            paths.append(os.path.join(tmp, f"d{i}.i"))
            with open(paths[-1], "w", encoding="utf-8") as f:
                f.write(t)
        for name in a.only.split(","):
            fn = getattr(_lumox, name)
            ratios, walls, cpus = [], {1: [], 2: []}, {1: [], 2: []}
            for r in range(a.rounds):
                times = {}
                for threads in ((1, 2) if r % 2 == 0 else (2, 1)):
                    items = [t.encode().decode() for t in texts] if name == "parse_text" else paths
                    wall, cpu = run(fn, items, threads)
                    del items
                    times[threads] = wall
                    walls[threads].append(wall)
                    cpus[threads].append(cpu)
                ratios.append(times[1] / times[2])
            print(f"  {name}: 1 thread {statistics.median(walls[1]) * 1000:.0f} ms, "
                  f"2 threads {statistics.median(walls[2]) * 1000:.0f} ms; "
                  f"2 threads / 1 thread throughput {statistics.median(ratios):.2f}x "
                  f"(rounds {min(ratios):.2f}-{max(ratios):.2f}); busiest thread's CPU "
                  f"{statistics.median(cpus[1]) * 1000:.0f} / {statistics.median(cpus[2]) * 1000:.0f} ms")


if __name__ == "__main__":
    main()
