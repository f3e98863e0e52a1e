#!/usr/bin/env python3
"""_lumox.parse_text on a str as it comes (just read, no UTF-8 form cached
in it: parse_text makes the UTF-8 itself) against the same text in a str
whose UTF-8 form Python keeps already (read in place), interleaved, in
rounds; the median of each, in ms of the calling thread's CPU time (the
steadier figure on a shared machine).

Usage:
  str_input.py FILE.i [--rounds N]
"""

import argparse
import statistics
import sys
import time

import _lumox


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("path")
    ap.add_argument("--rounds", type=int, default=7)
    a = ap.parse_args()
    with open(a.path, encoding="utf-8") as f:
        text = f.read()
    cached = text.encode().decode()
    _lumox.Comment(cached)  # taken as std::string: Python makes and keeps its UTF-8 form
    fresh_ms, cached_ms = [], []
    for _ in range(a.rounds):
        s = text.encode().decode()  # a new str, nothing cached in it
        t = time.thread_time()
        root = _lumox.parse_text(s)
        fresh_ms.append((time.thread_time() - t) * 1000)
        del root
        t = time.thread_time()
        root = _lumox.parse_text(cached)
        cached_ms.append((time.thread_time() - t) * 1000)
        del root
    print(f"{a.path} ({'ASCII' if text.isascii() else 'not ASCII'}), python {sys.version.split()[0]}: "
          f"fresh str {statistics.median(fresh_ms):.1f} ms, str holding its UTF-8 form "
          f"{statistics.median(cached_ms):.1f} ms")


if __name__ == "__main__":
    main()
