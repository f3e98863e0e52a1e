"""`lumox check --schema` and `lumox json --schema`: violations placed at their node."""

import json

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


@pytest.mark.parametrize("doc, expected", CASES)
def test_check_schema(tmp_path, doc, expected):
    write(tmp_path, "s.json", json.dumps(SCHEMA))
    write(tmp_path, "a.i", doc)
    assert run("check", "--schema", "s.json", "a.i", cwd=tmp_path) == (1 if expected else 0, "", expected)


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
