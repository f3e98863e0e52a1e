"""lumox.load / lumox.loads into plain data, and the guessing conversion of
`lumox json --typed`."""

import json
import pathlib
import random

import pytest

import _lumox
import _lumox_data
import lumox
from lumox.cli.document import Document
from lumox.cli.export import document_text

EXAMPLE = pathlib.Path(__file__).resolve().parents[2] / "examples" / "simulation.i"


def located(exc):
    return [(m.filename.name, m.line, m.column, m.message) for m in exc.value.messages]


@pytest.mark.parametrize(
    "text, expected",
    [
        ("", {}),
        ("# only a comment\n\n", {}),
        ("a = 1\n", {"a": "1"}),
        ("s = 'a b'\nd = \"x\"\nu = ünï\n", {"s": "a b", "d": "x", "u": "ünï"}),
        ("[s]\n  p = 5\n[]\nq = ${s/p}\nr = '${raw a b}'\n", {"s": {"p": "5"}, "q": "5", "r": "ab"}),
        ("v = '''a ${x} 'b'\n  c'''\n", {"v": "a ${x} 'b'\n  c"}),
        ("a/b/c = 1\na/d = 2\n", {"a": {"b": {"c": "1"}, "d": "2"}}),
        ("[a]\n[]\n", {"a": {}}),
        ("x = 1\nx := 2\n", {"x": "2"}),
        # a name used more than once: the list of its values, in order
        ("[a]\n  x = 1\n[]\n[a]\n  y = 2\n[]\n[a]\n[]\n", {"a": [{"x": "1"}, {"y": "2"}, {}]}),
        ("x = 1\n[x]\n  y = 2\n[]\n", {"x": ["1", {"y": "2"}]}),
        ("[b]\n[]\nz = 0\n[a]\n[]\n", {"b": {}, "z": "0", "a": {}}),
    ],
)
def test_plain_data(text, expected):
    data = lumox.loads(text)
    assert data == expected
    assert list(data) == list(expected)  # document order


def test_every_value_is_what_param_str_reads():
    # the native conversion and the tree accessors agree on a whole document
    def walk(node):
        out = {}
        for child in node.children():
            if child.type() is _lumox.NodeType.Field:
                value = child.param_str()
            elif child.type() is _lumox.NodeType.Section:
                value = walk(child)
            else:
                continue
            name = child.path()
            if name in out:
                prev = out[name]
                out[name] = (prev if isinstance(prev, list) and name in repeated[id(out)] else [prev]) + [value]
                repeated.setdefault(id(out), set()).add(name)
            else:
                out[name] = value
            repeated.setdefault(id(out), set())
        return out

    repeated: dict[int, set[str]] = {}
    assert lumox.load(EXAMPLE) == walk(_lumox.parse_file(EXAMPLE))
    assert lumox.load(str(EXAMPLE), pre=["extra = 1"], post=["extra := 2"])["extra"] == "2"


def test_include_and_errors_located(tmp_path):
    (tmp_path / "inc.i").write_text("[a]\n  y = 2\n[]\nbad = ${nope}\n")
    main = tmp_path / "main.i"
    main.write_text("x = 1\n!include inc.i\n")
    with pytest.raises(_lumox.Error) as e:
        lumox.load(main)
    assert located(e) == [("inc.i", 4, 1, "brace expression: no parameter 'nope' found in tree")]
    assert str(e.value) == f"{tmp_path / 'inc.i'}:4:1: brace expression: no parameter 'nope' found in tree"

    (tmp_path / "inc.i").write_text("[a]\n  y = 2\n[]\n")
    assert lumox.load(main) == {"x": "1", "a": {"y": "2"}}

    main.write_bytes(b"x = 1\n[s]\n  y = caf\xe9\n[]\n")
    with pytest.raises(_lumox.Error) as e:
        lumox.load(main)
    assert located(e) == [("main.i", 3, 3, "byte 0xe9 is not valid UTF-8")]


@pytest.mark.parametrize(
    "call, error",
    [
        (lambda: lumox.loads("x = 1\nx = 2\n"), _lumox.Error),
        (lambda: lumox.loads("[a]\n"), _lumox.Error),
        (lambda: lumox.load("/nonexistent/file.i"), _lumox.Error),
        (lambda: lumox.loads("x = 1", pre="a = 1"), TypeError),
        (lambda: lumox.loads(b"x = 1"), TypeError),  # type: ignore[arg-type]
        (lambda: lumox.loads("x = \ud800"), UnicodeEncodeError),  # a str that is no UTF-8 text
    ],
)
def test_failures(call, error):
    with pytest.raises(error) as e:
        call()
    if error is _lumox.Error:
        assert e.value.messages and all(isinstance(m, _lumox.ErrorMessage) for m in e.value.messages)


def test_node_data_takes_a_parsed_tree():
    root = _lumox.parse_text("[a]\n  x = '1 2'\n[]\n")
    assert _lumox_data.node_data(root) == {"a": {"x": "1 2"}}
    assert _lumox_data.node_data(root.find("a")) == {"x": "1 2"}
    assert _lumox_data.node_data(root.find("a/x"), guess=True) == [1, 2]


def test_many_names_each_repeated():
    n = 20_000
    sections = "".join(f"[s{i}]\n  x = {i}\n[]\n" for i in range(n))
    data = lumox.loads(sections + sections + "s7 = 7\n")
    assert len(data) == n
    assert data["s5"] == [{"x": "5"}, {"x": "5"}]
    assert data["s7"] == [{"x": "7"}, {"x": "7"}, "7"]


def test_deep_nesting():
    depth = 100_000
    text = "".join(f"[s{i}]\n" for i in range(depth)) + "x = 1\n" + "[]\n" * depth
    data = lumox.loads(text)
    for i in range(depth):
        data = data[f"s{i}"]
    assert data == {"x": "1"}


@pytest.mark.parametrize(
    "value, expected",
    [
        ("true", True),
        ("false", False),
        ("'true'", True),
        ("True", "True"),
        ("0", 0),
        ("-3", -3),
        ("9223372036854775807", 9223372036854775807),
        ("-9223372036854775808", -9223372036854775808),
        ("9223372036854775808", "9223372036854775808"),
        ("123456789012345678901234567890", "123456789012345678901234567890"),
        ("01234", "01234"),
        ("+5", "+5"),
        ("-0", "-0"),
        ("0.5", 0.5),
        ("-0.0", -0.0),
        ("3.0", 3.0),
        ("1e-08", 1e-08),
        ("1.5e+300", 1.5e300),
        ("1.10", "1.10"),
        (".5", ".5"),
        ("1e3", "1e3"),
        ("1E5", "1E5"),
        ("3.", "3."),
        ("nan", "nan"),
        ("inf", "inf"),
        ("0x10", "0x10"),
        ("'1 2'", [1, 2]),
        ("'1 x 2.5 true'", [1, "x", 2.5, True]),
        ("'1 2; 3'", [[1, 2], [3]]),
        ("'  5 '", 5),
        ("''", ""),
        ('"two words"', ["two", "words"]),
        ("'''1 2'''", "1 2"),
        ("'''7'''", "7"),
    ],
)
def test_guessed_values(value, expected):
    # The JSON type depends on the text alone: a number only where writing
    # the number back gives the text itself.
    got = _lumox_data.loads(f"x = {value}\n", guess=True)["x"]
    assert got == expected and type(got) is type(expected)


def test_json_export_at_any_depth():
    # json.dumps stops at some depth; deeper documents are written level by
    # level with the same values
    for depth in (3, 30_000):
        doc = Document("deep.i", text=("[a]\n" * depth + "x = '1 2'\n" + "[]\n" * depth).encode())
        assert document_text(doc, True, None) == '{"a":' * depth + '{"x":[1,2]}' + "}" * depth + "\n"
        assert document_text(doc, False, None) == '{"a":' * depth + '{"x":"1 2"}' + "}" * depth + "\n"


def test_guessed_numbers_read_back_exactly():
    # Property of the --typed rule over many number-like texts: a value is a
    # number exactly when JSON writes that number back as the text itself.
    rng = random.Random(1234)
    alphabet = "0123456789.-+eE"
    texts = ["".join(rng.choice(alphabet) for _ in range(rng.randint(1, 12))) for _ in range(3000)]
    texts += [repr(rng.uniform(-1e6, 1e6)) for _ in range(300)] + [str(rng.randint(-(2**70), 2**70)) for _ in range(300)]
    got = {}
    for i, t in enumerate(texts):
        try:
            got[i] = _lumox_data.loads(f"v = {t}\n", guess=True)["v"]
        except _lumox.Error:
            pass  # not a value of the format
    assert len(got) > 1000
    numbers = 0
    for i, value in got.items():
        t = texts[i]
        if isinstance(value, (int, float)):
            numbers += 1
            assert json.dumps(value) == t
        else:
            assert value == t
            for number in (int, float):
                try:
                    n = number(t)
                except ValueError:
                    continue
                assert json.dumps(n) != t or (number is int and abs(n) >= 2**63)
    assert numbers > 300
