#!/usr/bin/env python3
"""What `lumox check` costs next to a parse of the same document.

    PYTHONPATH=build/release/python:python .venv/bin/python bench/cli_check.py \
        /tmp/lumox-corpus/typical_20M.i [--repeat 3]

The corpus comes from the project's generator (`bench/gen_corpus.py --standard --out
DIR`), outside the repository. Each figure is the best of --repeat rounds in
this process, a round running each in turn: `_lumox.parse_file` of the
document; `lumox check` of it (every brace expression read); `lumox check
--schema` with a schema made from the document's JSON rendition beside it
(NAME.json): one definition of a section, listing every field name of the
corpus with the types it takes, used for every section at any depth, as a
schema for such documents would; and, for comparison, `lumox json` without
and with that schema. Each command must succeed (each check finds nothing);
the ratios to the parse are printed.
"""

from __future__ import annotations

import argparse
import contextlib
import io
import json
import sys
import tempfile
import time
from collections.abc import Callable
from pathlib import Path

import _lumox
from lumox.cli import main


def json_type(value: object) -> str:
    if isinstance(value, bool):
        return "boolean"
    if isinstance(value, int):
        return "integer"
    if isinstance(value, float):
        return "number"
    if isinstance(value, list):
        return "array"
    return "string"


def schema_for(rendition: Path) -> dict[str, object]:
    """One section definition for every depth: each field name with every
    type it takes in the corpus (an integer field also allows numbers, since
    the rendition writes 1.0 as 1), sub-sections through additionalProperties."""
    types: dict[str, set[str]] = {}
    stack = [json.loads(rendition.read_text(encoding="utf-8"))]
    while stack:
        obj = stack.pop()
        for key, value in obj.items():
            for v in value if isinstance(value, list) and value and isinstance(value[0], dict) else [value]:
                if isinstance(v, dict):
                    stack.append(v)
                else:
                    types.setdefault(key, set()).add(json_type(v))
    props: dict[str, object] = {}
    for key, found in types.items():
        if "number" in found or "integer" in found:
            found |= {"number", "integer"}
        if "array" in found:
            found.add("string")  # a one-item array reads as its item
        props[key] = {"type": sorted(found | {"object"})}  # a section may share a field's name
    return {
        "$schema": "https://json-schema.org/draft/2020-12/schema",
        "$ref": "#/$defs/section",
        "$defs": {"section": {"type": "object", "properties": props, "additionalProperties": {"$ref": "#/$defs/section"}}},
    }


def timed(run: Callable[[], object]) -> float:
    start = time.perf_counter()
    run()
    return time.perf_counter() - start


def command(name: str, *args: str) -> None:
    # The commands write bytes to standard output's buffer.
    out, err = io.TextIOWrapper(io.BytesIO(), encoding="utf-8"), io.StringIO()
    with contextlib.redirect_stderr(err), contextlib.redirect_stdout(out):
        status = main([name, *args])
    if status != 0:
        sys.exit(f"{name} {' '.join(args)} failed:\n{err.getvalue()[:2000]}")


def main_() -> None:
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("document")
    parser.add_argument("--repeat", type=int, default=3)
    args = parser.parse_args()
    doc = Path(args.document)
    rendition = doc.with_suffix(".json")
    runs: dict[str, Callable[[], object]] = {
        "parse": lambda: _lumox.parse_file(doc),
        "check": lambda: command("check", str(doc)),
    }
    with tempfile.NamedTemporaryFile("w", suffix=".json") as f:
        if rendition.exists():
            json.dump(schema_for(rendition), f)
            f.flush()
            runs["check --schema"] = lambda: command("check", "--schema", f.name, str(doc))
            runs["json"] = lambda: command("json", str(doc))
            runs["json --schema"] = lambda: command("json", "--schema", f.name, str(doc))
        # Rounds of every figure in turn, so that a busy machine slows all alike.
        best = dict.fromkeys(runs, float("inf"))
        for _ in range(args.repeat):
            for name, run in runs.items():
                best[name] = min(best[name], timed(run))
    parse = best["parse"]
    print(f"{doc.name}: parse {parse:.3f} s")
    limits = {"check": "  (at most 2x)", "check --schema": "  (at most 3x)"}
    for name in list(runs)[1:]:
        print(f"{name:<16} {best[name]:.3f} s  {best[name] / parse:.2f}x parse{limits.get(name, '')}")
    if not rendition.exists():
        print(f"check --schema   skipped: no {rendition.name} beside the document")


if __name__ == "__main__":
    main_()
