#!/usr/bin/env python3
"""Peak memory of one parse, in bytes per input byte.

Each measurement runs in a fresh interpreter: the input is read first (as a
str for the text parsers), the process's peak resident size is reset to its
current size (/proc/self/clear_refs), the parse runs, and the growth of the
peak over the size before the call, divided by the input's size, is the
figure. The result is kept alive until the peak has been read.

  lumox.parse_text  _lumox.parse_text on the .i rendition as a str
  lumox.parse_file  _lumox.parse_file on the .i file (the native parse_file:
                    reading the file is part of it)
  json.loads        on the .json rendition as a str
  orjson.loads      the same, when orjson is importable

Usage:
  parse_memory.py [--lumox-path DIR] [--parsers a,b] CORPUS...
    CORPUS = a base path without extension (DIR/typical_20M) or one of its files
"""

import argparse
import os
import subprocess
import sys

CHILD = r"""
import os, sys
sys.path.insert(0, sys.argv[3]) if sys.argv[3] else None
which, path = sys.argv[1], sys.argv[2]

def status(key):
    with open("/proc/self/status") as f:
        for line in f:
            if line.startswith(key + ":"):
                return int(line.split()[1]) * 1024
    raise SystemExit("no %s in /proc/self/status" % key)

if which.startswith("lumox"):
    import _lumox as L
    run = (lambda: L.parse_file(path)) if which == "lumox.parse_file" else (lambda: L.parse_text(text))
elif which == "json.loads":
    import json
    run = lambda: json.loads(text)
elif which == "orjson.loads":
    import orjson
    run = lambda: orjson.loads(text)
else:
    raise SystemExit("unknown parser " + which)
size = os.path.getsize(path)
text = None
if which != "lumox.parse_file":
    with open(path, encoding="utf-8") as f:
        text = f.read()
with open("/proc/self/clear_refs", "w") as f:
    f.write("5")  # the peak restarts from the current size
before = status("VmRSS")
result = run()
peak = status("VmHWM")
print((peak - before) / size)
"""

PARSERS = {
    "lumox.parse_text": ".i",
    "lumox.parse_file": ".i",
    "json.loads": ".json",
    "orjson.loads": ".json",
}


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("corpus", nargs="+")
    ap.add_argument("--lumox-path", default="")
    ap.add_argument("--parsers", default=",".join(PARSERS))
    a = ap.parse_args()
    want = [p.strip() for p in a.parsers.split(",") if p.strip()]
    unknown = set(want) - set(PARSERS)
    if unknown:
        ap.error("unknown parser(s): %s" % ", ".join(sorted(unknown)))
    for corpus in a.corpus:
        base, ext = os.path.splitext(corpus)
        if ext not in (".i", ".json", ".toml", ".yaml"):
            base = corpus
        print(os.path.basename(base))
        for name in want:
            path = base + PARSERS[name]
            if not os.path.exists(path):
                print("  %-17s no %s" % (name, path))
                continue
            r = subprocess.run([sys.executable, "-c", CHILD, name, path, a.lumox_path],
                               capture_output=True, text=True)
            if r.returncode != 0:
                last = (r.stderr.strip().splitlines() or ["failed"])[-1]
                print("  %-17s not measured: %s" % (name, last))
                continue
            print("  %-17s %.2f bytes per input byte" % (name, float(r.stdout)))


if __name__ == "__main__":
    main()
