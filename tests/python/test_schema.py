"""`lumox check --schema` and `lumox json --schema`: violations placed at their node."""

import json
import sys

import pytest

from test_cli import run, write

SCHEMA = {
    "$schema": "https://json-schema.org/draft/2020-12/schema",
    "type": "object",
    "properties": {
        "mesh": {"$ref": "#/$defs/mesh"},
        "solver": {
            "type": "object",
            "properties": {
                "kind": {"enum": ["steady", "stepping"]},
                "version": {"const": 2},
                "tolerance": {"type": "number", "exclusiveMinimum": 0, "exclusiveMaximum": 1},
                "sweeps": {"type": "integer", "minimum": 1, "maximum": 100, "multipleOf": 2},
                "verbose": {"type": "boolean"},
                "label": {"type": "string", "minLength": 2, "maxLength": 8, "pattern": "^[a-z]+$"},
            },
            "required": ["kind"],
            "additionalProperties": False,
        },
        "probes": {"type": "object", "patternProperties": {"^p[0-9]+$": {"type": "array", "items": {"type": "integer"}}}},
    },
    "required": ["mesh"],
    "$defs": {
        "mesh": {
            "type": "object",
            "properties": {
                "nx": {"type": "integer"},
                "ny": {"type": "integer"},
                "widths": {"type": "array", "items": {"type": "number", "minimum": 0}, "minItems": 2, "maxItems": 4},
                "grid": {"type": "array", "items": {"type": "array", "items": {"type": "integer"}}},
            },
            "required": ["nx", "ny"],
            "additionalProperties": False,
        }
    },
}

MESH = "[mesh]\n  nx = 4\n  ny = 2\n[]\n"


def case(doc, expected, id):
    return pytest.param(doc, expected, id=id)


CASES = [
    case(MESH + "[solver]\n  kind = steady\n  verbose = true\n[]\n", "", "clean"),
    case("[mesh]\n  nx = 0.5\n  ny = 2\n[]\n", "a.i:2:3: expected integer, got '0.5'\n  nx = 0.5\n  ^\n", "type-integer"),
    case(
        MESH + "[solver]\n  kind = steady\n  verbose = maybe\n[]\n",
        "a.i:7:3: expected boolean, got 'maybe'\n  verbose = maybe\n  ^\n",
        "type-boolean",
    ),
    case(
        "[mesh]\n  nx = 4\n[]\n",
        "a.i:1:1: missing required field 'ny'\n[mesh]\n^\n",
        "required-at-the-section",
    ),
    case("x = 1\n", "a.i: missing required field 'mesh'\n", "required-at-the-top"),
    case(
        "[mesh]\n  nx = 4\n  ny = 2\n  nz = 3\n[]\n",
        "a.i:4:3: unknown field 'nz' (did you mean 'nx'?)\n  nz = 3\n  ^\n",
        "unknown-field-with-the-closest-name",
    ),
    case(
        MESH + "[solver]\n  kind = steady\n  [extra]\n  []\n[]\n",
        "a.i:7:3: unknown section 'extra'\n  [extra]\n  ^\n",
        "unknown-section",
    ),
    case(
        MESH + "[solver]\n  kind = implicit\n[]\n",
        "a.i:6:3: expected one of 'steady', 'stepping', got 'implicit'\n  kind = implicit\n  ^\n",
        "enum",
    ),
    case(
        MESH + "[solver]\n  kind = steady\n  version = 3\n[]\n",
        "a.i:7:3: expected 2, got '3'\n  version = 3\n  ^\n",
        "const",
    ),
    case(
        MESH + "[solver]\n  kind = steady\n  sweeps = 0\n[]\n",
        "a.i:7:3: expected at least 1, got '0'\n  sweeps = 0\n  ^\n",
        "minimum",
    ),
    case(
        MESH + "[solver]\n  kind = steady\n  sweeps = 102\n[]\n",
        "a.i:7:3: expected at most 100, got '102'\n  sweeps = 102\n  ^\n",
        "maximum",
    ),
    case(
        MESH + "[solver]\n  kind = steady\n  sweeps = 7\n[]\n",
        "a.i:7:3: expected a multiple of 2, got '7'\n  sweeps = 7\n  ^\n",
        "multipleOf",
    ),
    case(
        MESH + "[solver]\n  kind = steady\n  tolerance = 0\n[]\n",
        "a.i:7:3: expected more than 0, got '0'\n  tolerance = 0\n  ^\n",
        "exclusiveMinimum",
    ),
    case(
        MESH + "[solver]\n  kind = steady\n  tolerance = 1e0\n[]\n",
        "a.i:7:3: expected less than 1, got '1e0'\n  tolerance = 1e0\n  ^\n",
        "exclusiveMaximum",
    ),
    case(
        MESH + "[solver]\n  kind = steady\n  label = x\n[]\n",
        "a.i:7:3: expected at least 2 characters, got 'x'\n  label = x\n  ^\n",
        "minLength",
    ),
    case(
        MESH + "[solver]\n  kind = steady\n  label = abcdefghij\n[]\n",
        "a.i:7:3: expected at most 8 characters, got 'abcdefghij'\n  label = abcdefghij\n  ^\n",
        "maxLength",
    ),
    case(
        MESH + "[solver]\n  kind = steady\n  label = Plate\n[]\n",
        "a.i:7:3: expected text matching '^[a-z]+$', got 'Plate'\n  label = Plate\n  ^\n",
        "pattern",
    ),
    case(
        "[mesh]\n  nx = 4\n  ny = 2\n  widths = '1 -2 3'\n[]\n",
        "a.i:4:3: expected at least 0, got '-2' (item 2)\n  widths = '1 -2 3'\n  ^\n",
        "items-of-a-list",
    ),
    case(
        "[mesh]\n  nx = 4\n  ny = 2\n  widths = '1 x'\n[]\n",
        "a.i:4:3: expected an array, got '1 x'\n  widths = '1 x'\n  ^\n",
        "list-that-does-not-read-as-numbers",
    ),
    case(
        "[mesh]\n  nx = 4\n  ny = 2\n  widths = 1\n[]\n",
        "a.i:4:3: expected at least 2 items, got '1'\n  widths = 1\n  ^\n",
        "minItems",
    ),
    case(
        "[mesh]\n  nx = 4\n  ny = 2\n  widths = '1 2 3 4 5'\n[]\n",
        "a.i:4:3: expected at most 4 items, got '1 2 3 4 5'\n  widths = '1 2 3 4 5'\n  ^\n",
        "maxItems",
    ),
    case(
        "[mesh]\n  nx = 4\n  ny = 2\n  grid = '1 2; 3 4'\n[]\n[probes]\n  p1 = '1 2'\n  p2 = 'a b'\n[]\n",
        "a.i:8:3: expected an array, got 'a b'\n  p2 = 'a b'\n  ^\n",
        "tables-and-patternProperties",
    ),
    case(
        "[mesh]\n  nx = ${solver/sweeps}\n  ny = 2\n[]\n[solver]\n  kind = steady\n  sweeps = 2\n[]\n",
        "",
        "references-are-read-before-typing",
    ),
]


# Alternatives, arrays by position, counts of members.
RUN_SCHEMA = {
    "type": "object",
    "properties": {
        "run": {
            "type": "object",
            "properties": {
                "steps": {"anyOf": [{"type": "integer", "minimum": 1}, {"enum": ["auto"]}]},
                "mode": {"oneOf": [{"const": "fast"}, {"const": "exact"}]},
                "size": {"allOf": [{"type": "number"}, {"maximum": 10}]},
                "pair": {"type": "array", "prefixItems": [{"type": "integer"}, {"type": "integer", "minimum": 5}]},
                "flags": {"type": "array", "items": {"type": "array", "items": {"type": "boolean"}}},
                "note": {"type": ["string", "null"], "maxLength": 3},
            },
            "minProperties": 3,
            "maxProperties": 5,
            "required": ["steps", "mode", "size"],
        },
    },
    "additionalProperties": False,
}

RUN = "[run]\n  steps = 3\n  mode = fast\n  size = 2\n"

RUN_CASES = [
    case(RUN + "  flags = 'true false; false true'\n  note = ''\n[]\n", "", "clean"),
    case(
        "[run]\n  steps = 0\n  mode = fast\n  size = 2\n[]\n",
        "a.i:2:3: expected at least 1, got '0'\n  steps = 0\n  ^\n",
        "anyOf-the-closest-alternative",
    ),
    case("[run]\n  steps = auto\n  mode = exact\n  size = 2\n[]\n", "", "anyOf-a-value-of-the-second-alternatives-type"),
    case(
        "[run]\n  steps = 3\n  mode = slow\n  size = 2\n[]\n",
        "a.i:3:3: expected 'fast', got 'slow'\n  mode = slow\n  ^\n",
        "oneOf",
    ),
    case(
        "[run]\n  steps = 3\n  mode = fast\n  size = 12\n[]\n",
        "a.i:4:3: expected at most 10, got '12'\n  size = 12\n  ^\n",
        "allOf",
    ),
    case(
        RUN + "  pair = '1 2'\n[]\n",
        "a.i:5:3: expected at least 5, got '2' (item 2)\n  pair = '1 2'\n  ^\n",
        "prefixItems",
    ),
    case(
        RUN + "  flags = 'true false; 1 true'\n[]\n",
        "a.i:5:3: expected an array, got 'true false; 1 true'\n  flags = 'true false; 1 true'\n  ^\n",
        "table-of-booleans",
    ),
    case(
        RUN + "  note = abcd\n[]\n",
        "a.i:5:3: expected at most 3 characters, got 'abcd'\n  note = abcd\n  ^\n",
        "type-list-with-null",
    ),
    case(
        "[run]\n  note = ''\n[]\n",
        "a.i:1:1: expected at least 3 members, got a section\n[run]\n^\n"
        "a.i:1:1: missing required field 'steps'\n[run]\n^\n"
        "a.i:1:1: missing required field 'mode'\n[run]\n^\n"
        "a.i:1:1: missing required field 'size'\n[run]\n^\n",
        "minProperties-and-each-missing-field-once",
    ),
    case(
        RUN + "  note = x\n  pair = '1 6'\n  flags = true\n[]\n",
        "a.i:1:1: expected at most 5 members, got a section\n[run]\n^\n",
        "maxProperties",
    ),
    case("run = 5\n", "a.i:1:1: expected a section, got '5'\nrun = 5\n^\n", "a-field-where-a-section-belongs"),
]

TABLE = [pytest.param(SCHEMA, *c.values, id=c.id) for c in CASES] + [
    pytest.param(RUN_SCHEMA, *c.values, id="run-" + c.id) for c in RUN_CASES
]


@pytest.mark.parametrize("schema, doc, expected", TABLE)
def test_check_schema(tmp_path, schema, doc, expected):
    write(tmp_path, "s.json", json.dumps(schema))
    write(tmp_path, "a.i", doc)
    assert run("check", "--schema", "s.json", "a.i", cwd=tmp_path) == (1 if expected else 0, "", expected)


# Keywords the native check leaves to the jsonschema package.
NOT_COVERED = {
    "type": "object",
    "properties": {"mesh": {"type": "object", "not": {"required": ["nz"]}, "properties": {"nx": {"type": "integer"}}}},
}


@pytest.mark.parametrize(
    "schema, doc",
    [pytest.param(schema, doc, id=id) for schema, doc, _, id in (p.values + (p.id,) for p in TABLE)]
    + [
        pytest.param(NOT_COVERED, "[mesh]\n  nx = 1\n  nz = 2\n[]\n", id="not-covered"),
        pytest.param(NOT_COVERED, "[mesh]\n  nx = a\n[]\n", id="not-covered-unreadable"),
        pytest.param(RUN_SCHEMA, "[run]\n[]\n[run]\n  steps = -1\n[]\n[extra]\n  a = 1\n[]\n", id="repeated"),
    ],
)
def test_native_and_full_routes_agree(tmp_path, schema, doc):
    from lumox.cli import schema_native
    from lumox.cli.schema import Schema, typed, violations

    import _lumox

    write(tmp_path, "s.json", json.dumps(schema))
    path = write(tmp_path, "a.i", doc)
    s = Schema.load(str(tmp_path / "s.json"))
    root = _lumox.parse_file(path)
    native = violations(s, root, path)
    full = violations(s, root, path, native=False)
    assert [(d.filename, d.line, d.column, d.message) for d in native] == [
        (d.filename, d.line, d.column, d.message) for d in full
    ]
    assert (schema_native.check(s, root, path) is None) == (schema is NOT_COVERED)
    # The typed instance that `json --schema` prints, and its problems.
    instance, problems = schema_native.typed(s, root)
    t = typed(s, root)
    assert json.dumps(instance) == json.dumps(t.instance)
    assert [(d.filename, d.line, d.column, d.message) for d in problems] == [
        (d.filename, d.line, d.column, d.message) for d in t.problems
    ]


def test_without_jsonschema(tmp_path, monkeypatch, capsys):
    """A schema the native check covers needs no jsonschema package; one it
    does not cover asks for it."""
    from lumox.cli import main

    monkeypatch.setitem(sys.modules, "jsonschema", None)
    monkeypatch.chdir(tmp_path)
    write(tmp_path, "s.json", json.dumps(SCHEMA))
    write(tmp_path, "n.json", json.dumps(NOT_COVERED))
    write(tmp_path, "a.i", "[mesh]\n  nx = 0.5\n  ny = 2\n[]\n")
    assert main(["check", "--schema", "s.json", "a.i"]) == 1
    assert capsys.readouterr().err == "a.i:2:3: expected integer, got '0.5'\n  nx = 0.5\n  ^\n"
    with pytest.raises(SystemExit) as exit:
        main(["check", "--schema", "n.json", "a.i"])
    assert exit.value.code == 2
    assert "--schema needs the jsonschema package: pip install 'lumox[schema]'" in capsys.readouterr().err


def test_violations_in_included_files_and_repeated_sections(tmp_path):
    write(tmp_path, "s.json", json.dumps(SCHEMA))
    write(tmp_path, "a.i", MESH + "[solver]\n  kind = steady\n[]\n!include sub/more.i\n")
    write(tmp_path, "sub/more.i", "# more settings\n[solver]\n  sweepz = 4\n[]\n")
    expected = "sub/more.i:3:3: unknown field 'sweepz' (did you mean 'sweeps'?)\n  sweepz = 4\n  ^\n"
    assert run("check", "--schema", "s.json", "a.i", cwd=tmp_path) == (1, "", expected)


def test_json_export_with_the_schemas_types(tmp_path):
    write(tmp_path, "s.json", json.dumps(SCHEMA))
    write(
        tmp_path,
        "a.i",
        "[mesh]\n  nx = 4\n  ny = '2'\n  widths = '1 2.5'\n  grid = '1 2; 3 4'\n[]\n"
        "[solver]\n  kind = steady\n  verbose = false\n  label = '007'\n[]\n",
    )
    status, out, err = run("json", "--schema", "s.json", "--compact", "a.i", cwd=tmp_path)
    assert (status, err) == (0, "")
    assert out == (
        '{"mesh":{"nx":4,"ny":2,"widths":[1.0,2.5],"grid":[[1,2],[3,4]]},'
        '"solver":{"kind":"steady","verbose":false,"label":"007"}}\n'
    )
    write(tmp_path, "b.i", "[mesh]\n  nx = four\n[]\n")
    status, out, err = run("json", "--schema", "s.json", "b.i", cwd=tmp_path)
    assert (status, out, err) == (1, "", "b.i:2:3: expected integer, got 'four'\n  nx = four\n  ^\n")


@pytest.mark.parametrize(
    "schema, expected",
    [
        ('{"type": ', "s.json:1:10: invalid JSON: Expecting value\n{\"type\": \n         ^\n"),
        ('{"type": 5}', "s.json: not a valid schema at type: 5 is not valid under any of the given schemas\n"),
        (None, "s.json: cannot open schema: No such file or directory\n"),
    ],
)
def test_schemas_that_cannot_be_used(tmp_path, schema, expected):
    if schema is not None:
        write(tmp_path, "s.json", schema)
    write(tmp_path, "a.i", MESH)
    assert run("check", "--schema", "s.json", "a.i", cwd=tmp_path) == (1, "", expected)
    assert run("json", "--schema", "s.json", "a.i", cwd=tmp_path) == (1, "", expected)
