"""The schema of a document, for completion and hover: a JSON Schema named
by a first-line comment `#:schema PATH` (relative to the document), or by
the setting `schema` (initialization options or the `lumox` section of the
workspace configuration).

Only what the editor features need is read here: the properties of an
object, followed through local `$ref`s, and a short text for a type.
"""

from __future__ import annotations

import json
import re
from pathlib import Path
from typing import Any

Schema = dict[str, Any]

_DIRECTIVE = re.compile(r"#:schema[ \t]+(\S.*?)[ \t\r]*$")

_cache: dict[str, tuple[float, Schema | None]] = {}


def schema_path(text: str, directory: Path | None, setting: str | None) -> Path | None:
    first = text.split("\n", 1)[0]
    m = _DIRECTIVE.match(first)
    base = directory or Path.cwd()
    if m:
        return base / m.group(1)
    if setting:
        return Path(setting).expanduser()
    return None


def load(path: Path | None) -> Schema | None:
    """The schema at `path`, or None when there is none or it cannot be
    read (kept while the file's modification time holds)."""
    if path is None:
        return None
    try:
        stamp = path.stat().st_mtime
    except OSError:
        return None
    key = str(path.resolve())
    hit = _cache.get(key)
    if hit is not None and hit[0] == stamp:
        return hit[1]
    try:
        schema = json.loads(path.read_text(encoding="utf-8"))
    except (OSError, ValueError):
        schema = None
    loaded: Schema | None = schema if isinstance(schema, dict) else None
    _cache[key] = (stamp, loaded)
    return loaded


def _resolve(root: Schema, node: Schema, depth: int = 0) -> Schema:
    while isinstance(node, dict) and isinstance(node.get("$ref"), str) and depth < 32:
        ref = node["$ref"]
        if not ref.startswith("#/"):
            return node
        target: object = root
        for part in ref[2:].split("/"):
            part = part.replace("~1", "/").replace("~0", "~")
            if not isinstance(target, dict) or part not in target:
                return node
            target = target[part]
        if not isinstance(target, dict):
            return node
        node = target
        depth += 1
    return node


def at(root: Schema, path: list[str]) -> Schema | None:
    """The schema of the value at `path` (section and field names)."""
    node = _resolve(root, root)
    for name in path:
        props = node.get("properties") if isinstance(node, dict) else None
        if isinstance(props, dict) and name in props and isinstance(props[name], dict):
            node = _resolve(root, props[name])
            continue
        extra = node.get("additionalProperties") if isinstance(node, dict) else None
        if isinstance(extra, dict):
            node = _resolve(root, extra)
            continue
        return None
    return node


def properties(root: Schema, path: list[str]) -> dict[str, Schema]:
    """The named properties of the object at `path`."""
    node = at(root, path)
    props = node.get("properties") if isinstance(node, dict) else None
    if not isinstance(props, dict):
        return {}
    return {k: _resolve(root, v) for k, v in props.items() if isinstance(v, dict)}


def type_text(node: Schema | None) -> str | None:
    """A short text for the type a schema allows: `integer`, `number ≥ 0`,
    `one of a, b`, `array of number`."""
    if not isinstance(node, dict):
        return None
    if "enum" in node and isinstance(node["enum"], list):
        return "one of " + ", ".join(json.dumps(v) if not isinstance(v, str) else v for v in node["enum"])
    if "const" in node:
        return f"exactly {node['const']}"
    kind = node.get("type")
    if isinstance(kind, list):
        text = " or ".join(str(k) for k in kind)
    elif isinstance(kind, str):
        text = kind
    else:
        return None
    if kind == "array" and isinstance(node.get("items"), dict):
        inner = type_text(node["items"])
        if inner:
            text = f"array of {inner}"
    bounds = []
    for key, sign in (("minimum", "≥"), ("exclusiveMinimum", ">"), ("maximum", "≤"), ("exclusiveMaximum", "<")):
        if isinstance(node.get(key), (int, float)):
            bounds.append(f"{sign} {node[key]}")
    if bounds:
        text += " " + ", ".join(bounds)
    return text
