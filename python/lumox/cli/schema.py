"""Checking a document against a JSON Schema (2020-12) and exporting it with
the schema's types.

The schema says what each value is: a field whose schema is of type integer
is read as an integer, an array of numbers as a list of numbers, and so on,
so the typed view is exact rather than guessed. Every violation is placed at
the node it is about, in whichever file that node came from.
"""

from __future__ import annotations

import difflib
import importlib
import json
import re
from collections.abc import Callable, Iterable, Iterator
from pathlib import Path
from typing import Any

import _lumox

from . import schema_native
from .diagnostics import Diagnostic, Failure, for_command_line
from .export import members

JsonPath = tuple[str | int, ...]

# A text that may read as an integer: decimal digits with an optional sign.
INT_RE = re.compile(r"[-+]?[0-9]+")

# The schema of a member the schema says nothing about (shared, never changed,
# so that lookups keyed by schema object stay apart from each other).
_ANY: dict[str, Any] = {}

# How each scalar JSON type is read from a field (`param_<read>`).
_SCALAR_READS = {"integer": "int", "number": "float", "boolean": "bool", "string": "str"}

# How many subschemas are visited, through allOf, anyOf and oneOf, to find
# the types a schema allows (a schema may refer to itself).
_TYPE_VISITS = 256

# How JSON types are named in messages about the document.
_NAMES = {"array": "an array", "object": "a section", "null": "an empty value"}


def _may_read(kind: str, text: str) -> bool:
    """Whether a text can read as a JSON type (False only when it surely
    cannot). Orders the reads of a value that may be of several types; with
    one type, the read itself decides."""
    if kind == "integer":
        return INT_RE.fullmatch(text.lstrip(" \t\n\r\f\v")) is not None
    if kind == "number":
        return any(c.isdigit() for c in text)
    if kind == "boolean":
        return text in ("true", "false")
    return True


class Unavailable(Exception):
    """The optional dependency is missing."""


_NEEDS_JSONSCHEMA = "--schema needs the jsonschema package: pip install 'lumox[schema]'"


def _jsonschema() -> Any:
    try:
        return importlib.import_module("jsonschema")
    except ImportError:
        raise Unavailable(_NEEDS_JSONSCHEMA) from None


class Schema:
    """A loaded and checked schema."""

    def __init__(self, path: str, document: object) -> None:
        """Checks the schema with the jsonschema package, unless the native
        check covers it entirely and it is surely well formed: then the
        package is needed (and loaded) only if a document takes the full
        route after all."""
        self.path = path
        self.document = document
        # Lookups by schema object: parts of the schema live as long as it does.
        self._members: dict[tuple[int, str], dict[str, Any]] = {}
        self._types: dict[int, list[str]] = {}
        self._any = _ANY
        self._plan: object = None
        self._validator: Any = None
        self._usable: bool | None = None
        if schema_native.ready(self):
            return
        jsonschema = _jsonschema()
        cls = jsonschema.Draft202012Validator
        try:
            cls.check_schema(document)
        except jsonschema.SchemaError as e:
            where = "/".join(str(p) for p in getattr(e, "absolute_path", ()))
            message = getattr(e, "message", str(e))
            raise Failure(
                [Diagnostic(Path(path), 0, 0, f"not a valid schema{' at ' + where if where else ''}: {message}")]
            ) from None
        self._validator = cls(document)

    @property
    def validator(self) -> Any:
        """The jsonschema package's validator (Unavailable without the package)."""
        if self._validator is None:
            self._validator = _jsonschema().Draft202012Validator(self.document)
        return self._validator

    @classmethod
    def load(cls, path: str) -> Schema:
        try:
            with open(path, "rb") as f:
                data = f.read()
        except OSError as e:
            raise Failure([Diagnostic(None, 0, 0, f"cannot open schema: {e.strerror}")]) from None
        try:
            document = json.loads(data.decode("utf-8"))
        except UnicodeDecodeError as e:
            raise Failure([Diagnostic(Path(path), 0, 0, f"not valid UTF-8 at byte {e.start}")]) from None
        except json.JSONDecodeError as e:
            raise Failure([Diagnostic(Path(path), e.lineno, e.colno, f"invalid JSON: {e.msg}")]) from None
        return cls(path, document)

    # ---- resolving the schema that applies to a member ------------------------------

    def _resolve(self, s: object) -> dict[str, Any]:
        """`s` with local references followed (a few levels; cycles stop)."""
        for _ in range(32):
            if not isinstance(s, dict):
                return _ANY
            ref = s.get("$ref")
            if not isinstance(ref, str) or not ref.startswith("#"):
                return s
            target: object = self.document
            for part in ref[1:].split("/")[1:]:
                part = part.replace("~1", "/").replace("~0", "~")
                if isinstance(target, dict) and part in target:
                    target = target[part]
                elif isinstance(target, list) and part.isdigit() and int(part) < len(target):
                    target = target[int(part)]
                else:
                    return _ANY
            s = target
        return _ANY

    def _branches(self, s: object) -> Iterator[dict[str, Any]]:
        """`s` and the schemas it combines with allOf, anyOf and oneOf."""
        stack = [self._resolve(s)]
        seen = 0
        while stack and seen < 256:
            r = stack.pop()
            seen += 1
            yield r
            for key in ("allOf", "anyOf", "oneOf"):
                if isinstance(r.get(key), list):
                    stack.extend(self._resolve(b) for b in reversed(r[key]))

    def member(self, s: object, name: str) -> dict[str, Any]:
        """The schema of member `name` of an object whose schema is `s`."""
        key = (id(s), name)
        found = self._members.get(key)
        if found is None:
            found = self._members[key] = self._member(s, name)
        return found

    def _member(self, s: object, name: str) -> dict[str, Any]:
        for r in self._branches(s):
            props = r.get("properties")
            if isinstance(props, dict) and name in props:
                return self._resolve(props[name])
            patterns = r.get("patternProperties")
            if isinstance(patterns, dict):
                for pattern, sub in patterns.items():
                    try:
                        if re.search(pattern, name):
                            return self._resolve(sub)
                    except re.error:
                        continue
        for r in self._branches(s):
            extra = r.get("additionalProperties")
            if isinstance(extra, dict):
                return self._resolve(extra)
        return _ANY

    def items(self, s: object) -> dict[str, Any]:
        for r in self._branches(s):
            if isinstance(r.get("items"), dict):
                return self._resolve(r["items"])
        return _ANY

    def prefix_items(self, s: object) -> list[dict[str, Any]]:
        """The schemas of the first items, one by one (prefixItems)."""
        for r in self._branches(s):
            if isinstance(r.get("prefixItems"), list):
                return [self._resolve(x) for x in r["prefixItems"]]
        return []

    def types(self, s: object) -> list[str]:
        """The JSON types the schema allows, in the order it names them."""
        found = self._types.get(id(s))
        if found is None:
            found = self._types[id(s)] = self._types_uncached(s)
        return found

    def _types_uncached(self, s: object, budget: list[int] | None = None) -> list[str]:
        budget = budget if budget is not None else [_TYPE_VISITS]
        budget[0] -= 1
        r = self._resolve(s)
        t = r.get("type")
        if isinstance(t, str):
            return [t]
        if isinstance(t, list):
            return [x for x in t if isinstance(x, str)]
        for key in ("enum", "const"):
            values = r.get(key) if key == "enum" else [r.get(key)] if key in r else None
            if isinstance(values, list) and values:
                return _types_of(values)
        if budget[0] <= 0:
            return []
        # Every branch of allOf holds, so the first that names types decides;
        # a value may take the types of any branch of anyOf and oneOf.
        every = r.get("allOf")
        for b in every if isinstance(every, list) else []:
            found = self._types_uncached(b, budget)
            if found:
                return found
        union: list[str] = []
        for key in ("anyOf", "oneOf"):
            some = r.get(key)
            for b in some if isinstance(some, list) else []:
                union += [x for x in self._types_uncached(b, budget) if x not in union]
        return union

    def known_names(self, s: object) -> list[str]:
        names: list[str] = []
        for r in self._branches(s):
            props = r.get("properties")
            if isinstance(props, dict):
                names += [n for n in props if n not in names]
        return names


def _json_type(value: object) -> str:
    if isinstance(value, bool):
        return "boolean"
    if isinstance(value, int):
        return "integer"
    if isinstance(value, float):
        return "number"
    if isinstance(value, str):
        return "string"
    if isinstance(value, list):
        return "array"
    return "object" if isinstance(value, dict) else "null"


def _types_of(values: list[object]) -> list[str]:
    """The types of the values an enum or const allows, in their order."""
    found: list[str] = []
    for t in map(_json_type, values):
        if t not in found:
            found.append(t)
    return found


class Typed:
    """The document as JSON with the schema's types: the instance, where each
    part of it came from, and the values that did not read as their type."""

    def __init__(self) -> None:
        self.instance: dict[str, Any] = {}
        self.nodes: dict[JsonPath, _lumox.Node] = {}
        self.problems: list[Diagnostic] = []


def _reader(kind: str, node: _lumox.Node) -> Callable[[], object]:
    """The typed read `param_<kind>` of the node (a table of booleans, which
    has no accessor, is its table of strings read item by item)."""
    if kind == "list_list_bool":
        return lambda: [[_lumox.parse_bool(x, node) for x in row] for row in node.param_list_list_str()]
    read: Callable[[], object] = getattr(node, "param_" + kind)
    return read


def _read_field(schema: Schema, field: _lumox.Node, s: dict[str, Any]) -> tuple[object, str | None]:
    """The field's value as the schema types it, or its text and the reason
    it does not read so."""
    text = field.param_str()
    types = schema.types(s)
    if not types:
        return text, None
    for t in types:
        if len(types) > 1 and not _may_read(t, text):
            continue  # with other types to try, spare a read that would fail
        try:
            if t in _SCALAR_READS:
                return _reader(_SCALAR_READS[t], field)(), None
            if t == "array":
                inner = schema.types(schema.items(s))
                if "array" in inner:
                    row = schema.types(schema.items(schema.items(s)))
                    kinds = [_SCALAR_READS[x] for x in row if x in _SCALAR_READS] or ["str"]
                    return _first_read(field, ["list_list_" + k for k in kinds]), None
                prefix = schema.prefix_items(s)
                if prefix:
                    return _read_by_position(schema, field, prefix, schema.items(s)), None
                kinds = [_SCALAR_READS[x] for x in inner if x in _SCALAR_READS] or ["str"]
                return _first_read(field, ["list_" + k for k in kinds]), None
            if t == "null" and text == "":
                return None, None
        except _lumox.Error:
            continue
    return text, f"expected {' or '.join(_NAMES.get(t, t) for t in types)}, got '{text}'"


# How one item of a list is read, by the JSON type it is to have.
_ITEM_READS: dict[str, Callable[[str, _lumox.Node], object]] = {
    "integer": _lumox.parse_int,
    "number": _lumox.parse_double,
    "boolean": _lumox.parse_bool,
    "string": lambda text, node: text,
}


def _read_by_position(schema: Schema, field: _lumox.Node, prefix: list[dict[str, Any]], rest: object) -> object:
    """A list whose items each read as the types of their position's schema
    (prefixItems, then items): the first type that reads the item."""
    out = []
    for i, token in enumerate(field.param_list_str()):
        kinds = [t for t in schema.types(prefix[i] if i < len(prefix) else rest) if t in _ITEM_READS] or ["string"]
        for k in kinds[:-1]:
            try:
                out.append(_ITEM_READS[k](token, field))
                break
            except _lumox.Error:
                pass
        else:
            out.append(_ITEM_READS[kinds[-1]](token, field))
    return out


def _first_read(field: _lumox.Node, kinds: list[str]) -> object:
    for k in kinds[:-1]:
        try:
            return _reader(k, field)()
        except _lumox.Error:
            pass
    return _reader(kinds[-1], field)()


def typed(schema: Schema, root: _lumox.Node) -> Typed:
    """Builds the typed instance without recursion, so any depth works.

    A name used several times becomes an array where the schema wants one.
    Elsewhere, same-named sections count as one section holding all their
    members, and of same-named fields the first, the one a lookup reads,
    gives the value (the others are still read, to check their type)."""
    out = Typed()
    top = schema.document if isinstance(schema.document, dict) else _ANY
    stack: list[tuple[list[_lumox.Node], object, dict[str, Any], JsonPath]] = [([root], top, out.instance, ())]
    out.nodes[()] = root
    while stack:
        sections, s, target, path = stack.pop()
        for key, nodes in _members_of(sections):
            sub = schema.member(s, key)
            if len(nodes) > 1 and "array" in schema.types(sub):
                element = schema.items(sub)
                values: list[object] = []
                for i, child in enumerate(nodes):
                    values.append(_value(schema, out, [child], element, path + (key, i), stack))
                target[key] = values
            else:
                target[key] = _value(schema, out, nodes, sub, path + (key,), stack)
    return out


def _members_of(sections: list[_lumox.Node]) -> list[tuple[str, list[_lumox.Node]]]:
    if len(sections) == 1:
        return members(sections[0])
    groups: dict[str, list[_lumox.Node]] = {}
    for section in sections:
        for key, nodes in members(section):
            groups.setdefault(key, []).extend(nodes)
    return list(groups.items())


def _value(
    schema: Schema,
    out: Typed,
    nodes: list[_lumox.Node],
    s: dict[str, Any],
    where: JsonPath,
    stack: list[tuple[list[_lumox.Node], object, dict[str, Any], JsonPath]],
) -> object:
    """The value of one member made of `nodes` (sections are merged; the first
    field gives the value); sections are filled in later from `stack`."""
    out.nodes[where] = nodes[0]
    sections = [n for n in nodes if n.type() is _lumox.NodeType.Section]
    value: object = None
    for field in (n for n in nodes if n.type() is not _lumox.NodeType.Section):
        try:
            v, problem = _read_field(schema, field, s)
        except _lumox.Error as e:
            messages = getattr(e, "messages", None) or []
            v, problem = None, for_command_line(messages[0].message if messages else str(e))
        if problem is not None:
            out.problems.append(Diagnostic(field.filename, field.line(), field.column(), problem))
        if field is nodes[0]:
            value = v
    if sections:
        obj: dict[str, Any] = {}
        stack.append((sections, s, obj, where))
        if nodes[0].type() is _lumox.NodeType.Section:
            return obj
    return value


def _shown(value: object) -> str:
    return f"'{value}'" if isinstance(value, str) else json.dumps(value, ensure_ascii=False)


def _got(node: _lumox.Node | None, value: object) -> str:
    if node is not None and node.type() in (_lumox.NodeType.Section, _lumox.NodeType.Root):
        return "a section"
    if node is not None and isinstance(node, _lumox.Field):
        return f"'{node.param_str()}'"
    return _shown(value)


_BOUNDS = {
    "minimum": "at least",
    "maximum": "at most",
    "exclusiveMinimum": "more than",
    "exclusiveMaximum": "less than",
}
_COUNTS = {
    "minLength": ("at least", "characters"),
    "maxLength": ("at most", "characters"),
    "minItems": ("at least", "items"),
    "maxItems": ("at most", "items"),
    "minProperties": ("at least", "members"),
    "maxProperties": ("at most", "members"),
}


def _message(error: Any, got: str) -> str:
    """The violation in our words; `got` shows the failing value."""
    keyword = error.validator
    expected = error.validator_value
    if keyword == "type":
        types = [expected] if isinstance(expected, str) else list(expected)
        return f"expected {' or '.join(_NAMES.get(t, t) for t in types)}, got {got}"
    if keyword == "enum":
        return f"expected one of {', '.join(_shown(v) for v in expected)}, got {got}"
    if keyword == "const":
        return f"expected {_shown(expected)}, got {got}"
    if keyword in _BOUNDS:
        return f"expected {_BOUNDS[keyword]} {_shown(expected)}, got {got}"
    if keyword == "multipleOf":
        return f"expected a multiple of {_shown(expected)}, got {got}"
    if keyword in _COUNTS:
        bound, unit = _COUNTS[keyword]
        return f"expected {bound} {expected} {unit}, got {got}"
    if keyword == "pattern":
        return f"expected text matching '{expected}', got {got}"
    return str(error.message)


def _place(typed_doc: Typed, path: JsonPath) -> tuple[_lumox.Node | None, JsonPath]:
    """The node that a place in the instance came from: list elements of a
    field's value belong to the field."""
    while path not in typed_doc.nodes and path:
        path = path[:-1]
    return typed_doc.nodes.get(path), path


def _at(doc_file: Path, node: _lumox.Node | None, message: str) -> Diagnostic:
    if node is None or node.type() is _lumox.NodeType.Root or node.line() <= 0:
        return Diagnostic(doc_file, 0, 0, message)
    return Diagnostic(node.filename, node.line(), node.column(), message)


def typed_instance(schema: Schema, root: _lumox.Node) -> tuple[object, list[Diagnostic]]:
    """The typed instance of the document and the values that do not read as
    their type: natively when the module is there."""
    native = schema_native.typed(schema, root)
    if native is not None:
        return native
    t = typed(schema, root)
    return t.instance, t.problems


def violations(schema: Schema, root: _lumox.Node, doc_file: Path, native: bool = True) -> list[Diagnostic]:
    """Every place where the document breaks the schema: found natively
    unless the schema uses keywords only the jsonschema package checks (or
    `native` is false)."""
    return check_document(schema, root, doc_file, native)[0]


def check_document(
    schema: Schema, root: _lumox.Node, doc_file: Path, native: bool = True
) -> tuple[list[Diagnostic], schema_native.Scan | None]:
    """The violations, and what the native pass of `lumox check` finds in
    the tree when the native check ran (None when it did not)."""
    result = schema_native.check(schema, root, doc_file) if native else None
    if result is None:
        try:
            schema.validator
        except Unavailable:
            return [Diagnostic(doc_file, 0, 0, _NEEDS_JSONSCHEMA.replace("--schema", "this document's check"))], None
        return _full_violations(schema, root, doc_file), None
    problems, errors, too_deep, scan = result
    found = [Diagnostic(f, line, column, message) for f, line, column, message in problems]
    if too_deep:
        return found + [Diagnostic(doc_file, 0, 0, _TOO_DEEP)], scan
    found += [Diagnostic(doc_file if f is None else f, line, column, message) for f, line, column, message in errors]
    found.sort(key=lambda d: _order(d, doc_file))
    return found, scan


_TOO_DEEP = "too deeply nested to check against the schema"


def _order(d: Diagnostic, doc_file: Path) -> tuple[bool, str, int, int]:
    """The document's own diagnostics first, then by file and place."""
    return (str(d.filename) != str(doc_file), str(d.filename), d.line, d.column)


def _full_violations(schema: Schema, root: _lumox.Node, doc_file: Path) -> list[Diagnostic]:
    t = typed(schema, root)
    found = list(t.problems)
    unreadable = {(d.filename, d.line, d.column) for d in t.problems}
    try:
        errors = list(schema.validator.iter_errors(t.instance))
    except RecursionError:
        return found + [Diagnostic(doc_file, 0, 0, _TOO_DEEP)]
    previous: Any = None
    for error in errors:
        # The validator reports each missing required name of one object
        # apart; one report names them all.
        if error.validator == "required" and previous is not None and previous.validator == "required":
            if previous.schema is error.schema and previous.absolute_path == error.absolute_path:
                continue
        previous = error
        found += _violation(schema, t, error, unreadable, doc_file)
    found.sort(key=lambda d: _order(d, doc_file))
    return found


def _violation(
    schema: Schema, t: Typed, error: Any, unreadable: set[tuple[Path | None, int, int]], doc_file: Path
) -> list[Diagnostic]:
    if error.validator in ("anyOf", "oneOf") and error.context:
        # The alternative that came closest says most.
        best = max(error.context, key=lambda e: len(e.absolute_path))
        return _violation(schema, t, best, unreadable, doc_file)
    path = tuple(error.absolute_path)
    node, where = _place(t, path)
    if node is not None and (node.filename, node.line(), node.column()) in unreadable:
        return []  # reported already: the value does not read as its type
    if error.validator == "required" and isinstance(error.instance, dict):
        missing = [n for n in error.validator_value if n not in error.instance]
        return [_at(doc_file, node, f"missing required field '{n}'") for n in missing]
    if error.validator in ("additionalProperties", "unevaluatedProperties") and isinstance(error.instance, dict):
        known = schema.known_names(error.schema)
        found = []
        for key in _extra_keys(schema, error):
            child = t.nodes.get(path + (key,)) or t.nodes.get(path + (key, 0))
            kind = "section" if child is not None and child.type() is _lumox.NodeType.Section else "field"
            near = closest(key, known)
            hint = f" (did you mean '{near}'?)" if near else ""
            found.append(_at(doc_file, child or node, f"unknown {kind} '{key}'{hint}"))
        return found
    got = _got(node, error.instance) if where == path else _element(node, path[len(where) :], error.instance)
    return [_at(doc_file, node, _message(error, got))]


def _element(field: _lumox.Node | None, index: JsonPath, value: object) -> str:
    """An element of a list or table value as written, and which one it is."""
    try:
        if isinstance(field, _lumox.Field) and len(index) == 1 and isinstance(index[0], int):
            return f"'{field.param_list_str()[index[0]]}' (item {index[0] + 1})"
        if isinstance(field, _lumox.Field) and len(index) == 2 and isinstance(index[0], int) and isinstance(index[1], int):
            return f"'{field.param_list_list_str()[index[0]][index[1]]}' (row {index[0] + 1}, item {index[1] + 1})"
    except (_lumox.Error, IndexError):
        pass
    return _shown(value)


def closest(name: str, known: list[str]) -> str | None:
    """The known name most like `name`; the first of equally close ones."""
    best, score = None, 0.5
    for k in known:
        r = difflib.SequenceMatcher(None, name, k).ratio()
        if r > score or (r == score and best is None):
            best, score = k, r
    return best


def _extra_keys(schema: Schema, error: Any) -> list[str]:
    return _extra_keys_of(schema, error.schema, error.instance)


def _extra_keys_of(schema: Schema, s: object, keys: Iterable[str]) -> list[str]:
    """The keys that none of the subschemas `s` combines names."""
    props: set[str] = set()
    patterns: list[str] = []
    for r in schema._branches(s):
        if isinstance(r.get("properties"), dict):
            props.update(r["properties"])
        if isinstance(r.get("patternProperties"), dict):
            patterns += list(r["patternProperties"])
    return [key for key in keys if key not in props and not any(_search(p, key) for p in patterns)]


def _search(pattern: str, text: str) -> bool:
    try:
        return re.search(pattern, text) is not None
    except re.error:
        return False
