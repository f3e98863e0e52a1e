"""The native check of a document against a schema (_lumox_schema), and what
it asks about the schema, answered by the rules of the full route in
schema.py: the native check reads every value and words every violation as
that route does, only without building Python data for the whole document.

The keywords people write for such documents are checked natively: type,
properties, patternProperties, additionalProperties, required, items,
prefixItems, enum, const, the numeric bounds, multipleOf (an integer),
minLength, maxLength, pattern, minItems, maxItems, minProperties,
maxProperties, local $ref, allOf, anyOf, oneOf. A document that meets any
other keyword takes the full route (through the jsonschema package), so the
results are the same either way.
"""

from __future__ import annotations

import re
from collections.abc import Iterator
from pathlib import Path
from types import ModuleType
from typing import TYPE_CHECKING, Any
from urllib.parse import unquote

import _lumox

from .diagnostics import Diagnostic, for_command_line

if TYPE_CHECKING:
    from .schema import Schema

_native: ModuleType | None
try:
    import _lumox_schema as _native
except ImportError:  # a build without it: the full route only
    _native = None

# Keywords that make a subschema's reading depend on more than its types.
_SHAPING = ("$ref", "allOf", "anyOf", "oneOf", "items", "prefixItems")

_TYPE_BITS = {"null": 1, "boolean": 2, "integer": 4, "number": 8, "string": 16, "array": 32, "object": 64}

# The keywords that the validator checks (2020-12); every other word of a
# schema is an annotation or unknown, and checks nothing.
_CHECKED = {
    "$dynamicRef", "$ref", "additionalProperties", "allOf", "anyOf", "const", "contains",
    "dependentRequired", "dependentSchemas", "enum", "exclusiveMaximum", "exclusiveMinimum",
    "format", "if", "items", "maxItems", "maxLength", "maxProperties", "maximum", "minItems",
    "minLength", "minProperties", "minimum", "multipleOf", "not", "oneOf", "pattern",
    "patternProperties", "prefixItems", "properties", "propertyNames", "required", "type",
    "uniqueItems", "unevaluatedItems", "unevaluatedProperties",
}  # fmt: skip

# The keywords the native check leaves to the jsonschema package.
_UNCOVERED = {
    "$dynamicRef", "contains", "dependentRequired", "dependentSchemas", "if", "not", "propertyNames",
    "uniqueItems", "unevaluatedItems", "unevaluatedProperties",
}  # fmt: skip

# Words that move the base of references or name places: the native check
# leaves schemas that use them (below the top) to the full route.
_SCOPES = ("$id", "$anchor", "$dynamicAnchor", "$dynamicRef", "$recursiveRef", "$recursiveAnchor")


def _number(value: object) -> bool:
    return isinstance(value, (int, float)) and not isinstance(value, bool)


def _subschema(value: object) -> bool:
    return isinstance(value, (dict, bool))


class Oracle:
    """Answers the native check's questions about the subschemas it meets."""

    def __init__(self, schema: Schema) -> None:
        from . import schema as full

        self.schema = schema
        self.full = full
        self.usable = usable(schema)
        self._simple_views: dict[tuple[str, ...], tuple[Any, ...]] = {}

    # ---- the typed view ----------------------------------------------------------

    def view(self, s: dict[str, Any]) -> tuple[list[int], str, int, list[int], dict[str, Any], list[list[int]]]:
        """How a field under `s` is read: its types, the message when it
        reads as none of them, and how an array is read (depth, item types,
        and the types of the first items one by one)."""
        schema, names = self.schema, self.full._NAMES
        types = schema.types(s)
        simple = not any(k in s for k in _SHAPING)
        if simple and tuple(types) in self._simple_views:
            return self._simple_views[tuple(types)]
        message = f"expected {' or '.join(names.get(t, t) for t in types)}, got "
        items = schema.items(s)
        inner = schema.types(items)
        depth = 2 if "array" in inner else 1
        row = schema.types(schema.items(items)) if depth == 2 else inner
        prefix = [_item_kinds(schema.types(p)) for p in schema.prefix_items(s)] if depth == 1 else []
        view = [_TYPE_BITS.get(t, 0) for t in types], message, depth, _item_kinds(row), items, prefix
        if simple:
            # Alike for every subschema that names the same types and nothing
            # else that shapes a value (a schema may have thousands of them).
            self._simple_views[tuple(types)] = view
        return view

    def member(self, s: dict[str, Any], name: str) -> dict[str, Any]:
        return self.schema.member(s, name)

    def member_table(self, s: dict[str, Any]) -> tuple[list[tuple[str, dict[str, Any]]], dict[str, Any]] | None:
        """The schemas of the names that `s` and what it combines name, and
        of any other name; None when patterns decide too (ask by name)."""
        branches = list(self.schema._branches(s))
        if any(isinstance(r.get("patternProperties"), dict) for r in branches):
            return None
        named: dict[str, object] = {}
        for r in branches:
            if isinstance(r.get("properties"), dict):
                for n, sub in r["properties"].items():
                    named.setdefault(n, sub)  # the first subschema that names it decides
        resolve = self.schema._resolve
        return [(n, resolve(sub)) for n, sub in named.items()], self.schema.member(s, _no_name(named))

    # ---- the plan ------------------------------------------------------------

    def ops(self, s: object) -> list[tuple[Any, ...]] | None:
        """The keywords of `s` as the native check takes them, in order;
        None when it cannot check them all."""
        if not self.usable:
            return None
        if isinstance(s, bool):
            return [] if s else None
        if not isinstance(s, dict):
            return None
        out = []
        for key, value in s.items():
            if key not in _CHECKED:
                continue
            op = self._op(s, key, value)
            if op is None:
                return None
            if op:
                out.append(op)
        return out

    def _op(self, s: dict[str, Any], key: str, value: Any) -> tuple[Any, ...] | None:  # noqa: C901
        full = self.full
        got = ", got "
        if key == "type":
            types = [value] if isinstance(value, str) else value
            if not isinstance(types, list) or not types or not all(t in _TYPE_BITS for t in types):
                return None
            bits = sum({_TYPE_BITS[t] for t in types})
            return ("type", bits, f"expected {' or '.join(full._NAMES.get(t, t) for t in types)}{got}")
        if key == "properties":
            if not isinstance(value, dict) or not all(_subschema(v) for v in value.values()):
                return None
            return ("properties", list(value.items()))
        if key == "patternProperties":
            if not isinstance(value, dict) or not all(_subschema(v) and _compiles(p) for p, v in value.items()):
                return None
            if "additionalProperties" in s and not _compiles("|".join(value)):
                return None
            return ("patternProperties", list(value.values()))
        if key == "additionalProperties":
            if value is True:
                return ()
            if value is False:
                return ("additionalFalse",)
            return ("additionalSchema", value) if isinstance(value, dict) else None
        if key == "required":
            ok = isinstance(value, list) and all(isinstance(n, str) for n in value)
            return ("required", value) if ok else None
        if key == "items":
            prefix = s.get("prefixItems", [])
            if value is True:
                return ()
            if not isinstance(value, dict) or not isinstance(prefix, list):
                return None
            return ("items", value, len(prefix))
        if key in ("prefixItems", "allOf", "anyOf", "oneOf"):
            ok = isinstance(value, list) and bool(value) and all(_subschema(v) for v in value)
            return (key, value) if ok else None
        if key == "enum":
            if not isinstance(value, list):
                return None
            return ("enum", value, f"expected one of {', '.join(full._shown(v) for v in value)}{got}")
        if key == "const":
            return ("const", [value], f"expected {full._shown(value)}{got}")
        if key in full._BOUNDS:
            if not _number(value) or (isinstance(value, float) and not value == value):
                return None
            return (key, value, f"expected {full._BOUNDS[key]} {full._shown(value)}{got}")
        if key == "multipleOf":
            if not isinstance(value, int) or isinstance(value, bool) or value <= 0:
                return None
            return ("multipleOf", value, f"expected a multiple of {full._shown(value)}{got}")
        if key in full._COUNTS:
            if not _number(value):
                return None
            bound, unit = full._COUNTS[key]
            return (key, value, f"expected {bound} {value} {unit}{got}")
        if key == "pattern":
            if not isinstance(value, str) or not _compiles(value):
                return None
            return ("pattern", re.compile(value), f"expected text matching '{value}'{got}")
        if key == "$ref":
            target = _pointer(self.schema.document, value)
            return ("$ref", target) if _subschema(target) else None
        if key == "format":
            return ()  # an annotation: the validator is made without a format checker
        return None

    def name_table(self, s: dict[str, Any]) -> tuple[list[str], list[str]] | None:
        """The names that `s` itself names, and that it or what it combines
        names; None when patterns decide too (ask by name)."""
        branches = list(self.schema._branches(s))
        if any("patternProperties" in r for r in [s, *branches]):
            return None
        own = list(s.get("properties", {}))
        every = [n for r in branches if isinstance(r.get("properties"), dict) for n in r["properties"]]
        return own, every

    def name_info(self, s: dict[str, Any], name: str) -> tuple[bool, bool]:
        """Whether a member `name` is additional to `s` (as additionalProperties
        counts), and whether it is reported as unknown (as no subschema that
        `s` combines names it)."""
        props = s.get("properties", {})
        patterns = "|".join(s.get("patternProperties", {}))
        extra = name not in props and not (patterns and re.search(patterns, name))
        listed = extra and bool(self.full._extra_keys_of(self.schema, s, [name]))
        return extra, listed

    def hint(self, s: dict[str, Any], name: str) -> str:
        near = self.full.closest(name, self.schema.known_names(s))
        return f" (did you mean '{near}'?)" if near else ""

    def pattern_matches(self, s: dict[str, Any], name: str) -> list[int]:
        return [i for i, p in enumerate(s.get("patternProperties", {})) if re.search(p, name)]

    for_command_line = staticmethod(for_command_line)

    def shown(self, value: object) -> str:
        return self.full._shown(value)


def _item_kinds(types: list[str]) -> list[int]:
    """The types an item of a list is read as, in order (text when none)."""
    kinds = [_TYPE_BITS[x] for x in types if x in ("integer", "number", "boolean", "string")]
    return kinds or [_TYPE_BITS["string"]]


def _no_name(names: dict[str, object]) -> str:
    """A name that is none of `names`."""
    name = "\0"
    while name in names:
        name += "\0"
    return name


def _compiles(pattern: object) -> bool:
    try:
        re.compile(pattern)  # type: ignore[call-overload]
    except (re.error, TypeError):
        return False
    return True


def _pointer(document: object, ref: object) -> object:
    """The subschema a local reference names; None for any other reference."""
    if not isinstance(ref, str) or not ref.startswith("#"):
        return None
    if ref == "#":
        return document
    if not ref.startswith("#/"):
        return None  # an anchor
    target = document
    for part in ref[2:].split("/"):
        part = unquote(part).replace("~1", "/").replace("~0", "~")
        if isinstance(target, dict) and part in target:
            target = target[part]
        elif isinstance(target, list) and part.isdigit() and int(part) < len(target):
            target = target[int(part)]
        else:
            return None
    return target


_BOUNDS_WORDS = ("minimum", "maximum", "exclusiveMinimum", "exclusiveMaximum")


def _has_scopes(document: object) -> bool:
    """Whether a subschema below the top moves the base of references."""
    stack: list[tuple[object, bool]] = [(document, True)]
    while stack:
        node, top = stack.pop()
        if isinstance(node, dict):
            if any(k in node for k in _SCOPES if not (top and k == "$id")):
                return True
            stack.extend((v, False) for v in node.values())
        elif isinstance(node, list):
            stack.extend((v, False) for v in node)
    return False


# Where a schema holds subschemas: one, a map of them, a list of them.
_ONE = (
    "additionalProperties", "items", "not", "if", "then", "else", "contains", "propertyNames",
    "unevaluatedItems", "unevaluatedProperties",
)  # fmt: skip
_PARENTS = ("additionalProperties", "items")
_MAPS = ("properties", "patternProperties", "$defs", "definitions", "dependentSchemas")
_LISTS = ("allOf", "anyOf", "oneOf", "prefixItems")


def _subschemas(document: object) -> Iterator[object]:
    """Every subschema of the schema (objects and booleans)."""
    stack = [document]
    while stack:
        s = stack.pop()
        yield s
        if not isinstance(s, dict):
            continue
        for k, v in s.items():
            if k in _ONE:
                # additionalProperties and items as booleans are their parent's business.
                if isinstance(v, dict) or (isinstance(v, bool) and k not in _PARENTS):
                    stack.append(v)
            elif k in _MAPS:
                if isinstance(v, dict):
                    stack += [x for x in v.values() if _subschema(x)]
            elif k in _LISTS and isinstance(v, list):
                stack += [x for x in v if _subschema(x)]


# Keywords whose values the meta-schema constrains, by the kind of value.
_STRINGS = ("$comment", "title", "description", "format", "contentEncoding", "contentMediaType")
_BOOLEANS = ("deprecated", "readOnly", "writeOnly")
_COUNT_WORDS = (
    "minLength", "maxLength", "minItems", "maxItems", "minProperties", "maxProperties", "minContains", "maxContains",
)  # fmt: skip
# A URI or reference with nothing a URI checker could object to.
_URI = re.compile(r"[A-Za-z0-9\-._~:/?#\[\]@!$&'()*+,;=%]*")
_ABSOLUTE = re.compile(r"[A-Za-z][A-Za-z0-9+.\-]*:")


def ready(schema: Schema) -> bool:
    """Whether the native check covers every part of the schema and the
    schema surely conforms to the 2020-12 meta-schema: then the jsonschema
    package is not needed. Anything this does not vouch for (another
    keyword, a value of a kind it does not follow) is left to the package
    to judge, and to report."""
    if _native is None or not usable(schema) or isinstance(schema.document, bool):
        return False
    for s in _subschemas(schema.document):
        if s is False:
            return False  # applied, it fails every value with the package's message
        if isinstance(s, dict) and not all(_well_formed(schema.document, k, v) for k, v in s.items()):
            return False
    return True


def usable(schema: Schema) -> bool:
    """Whether the native check may take the schema at all (once per schema)."""
    if schema._usable is None:
        schema._usable = isinstance(schema.document, (dict, bool)) and not _has_scopes(schema.document)
    return schema._usable


def _well_formed(document: object, key: str, value: Any) -> bool:  # noqa: C901
    if key in _UNCOVERED:
        return False
    if key in _STRINGS:
        return isinstance(value, str)
    if key in _BOOLEANS:
        return isinstance(value, bool)
    if key in _COUNT_WORDS:
        return _number(value) and value >= 0 and float(value).is_integer()
    if key in _BOUNDS_WORDS:
        return _number(value) and (isinstance(value, float) or -(2**63) <= value < 2**63)
    if key == "multipleOf":
        return isinstance(value, int) and not isinstance(value, bool) and 0 < value < 2**63
    if key == "type":
        types = [value] if isinstance(value, str) else value
        return isinstance(types, list) and bool(types) and len(set(map(str, types))) == len(types) and all(
            isinstance(t, str) and t in _TYPE_BITS for t in types
        )
    if key == "required":
        return isinstance(value, list) and all(isinstance(n, str) for n in value) and len(set(value)) == len(value)
    if key in ("enum", "examples"):
        return isinstance(value, list)
    if key == "pattern":
        return isinstance(value, str) and _compiles(value)
    if key == "patternProperties" and not (isinstance(value, dict) and all(_compiles(p) for p in value)):
        return False
    if key in _MAPS:
        return isinstance(value, dict) and all(_subschema(v) for v in value.values())
    if key == "items":
        return isinstance(value, dict) or value is True
    if key in _ONE:
        return _subschema(value)
    if key in _LISTS:
        return isinstance(value, list) and bool(value) and all(_subschema(v) for v in value)
    if key == "$schema":
        return isinstance(value, str) and _URI.fullmatch(value) is not None and _ABSOLUTE.match(value) is not None
    if key == "$id":
        return isinstance(value, str) and _URI.fullmatch(value) is not None and value.find("#") in (-1, len(value) - 1)
    if key == "$ref":
        return isinstance(value, str) and _URI.fullmatch(value) is not None and _subschema(_pointer(document, value))
    if key in ("const", "default"):
        return True
    # The other words of the vocabularies constrain their values in ways not
    # followed here; unknown words are free.
    return key not in _CHECKED and not key.startswith("$")


def plan(schema: Schema) -> Any:
    """The schema's native plan, made once."""
    if schema._plan is None and _native is not None:
        oracle = Oracle(schema)
        top = schema.document if isinstance(schema.document, dict) else schema._any
        schema._plan = _native.Plan(oracle, top, schema.document)
    return schema._plan


Located = tuple[Path | None, int, int, str]
Scan = tuple[int, bool, list[bytes]]


def check(
    schema: Schema, root: _lumox.Node, path: Path
) -> tuple[list[Located], list[Located], bool, Scan] | None:
    """The native check of the tree of the file at `path`: the values that
    do not read as their type, the violations (file None: the document as a
    whole), whether checking went too deep to finish, and what `lumox
    check`'s native pass finds (see _lumox_check.resolve); None when the full
    route must check."""
    p = plan(schema)
    if p is None:
        return None
    result: tuple[list[Located], list[Located], bool, Scan] | None = _native.check(root, p, path)  # type: ignore[union-attr]
    return result


def typed(schema: Schema, root: _lumox.Node) -> tuple[dict[str, Any], list[Diagnostic]] | None:
    """The typed instance and the values that do not read as their type, made
    natively; None without the native module."""
    p = plan(schema)
    if p is None:
        return None
    instance, problems = _native.typed(root, p)  # type: ignore[union-attr]
    return instance, [Diagnostic(f, line, column, message) for f, line, column, message in problems]
