"""Typed parameter accessors and the value parsers."""

import math

import pytest

import _lumox as L


def doc(**fields):
    r = L.Root()
    r.add_child(L.Section("s"))
    s = r.find("s")
    for name, value in fields.items():
        s.add_child(L.Field(name, value))
    return r


def error_of(call):
    with pytest.raises(L.Error) as e:
        call()
    return [(m.line, m.column, m.message) for m in e.value.messages], str(e.value)


@pytest.mark.parametrize(
    "method, value, expected",
    [
        ("param_bool", "true", True),
        ("param_bool", "'false'", False),
        ("param_int", "-42", -42),
        ("param_int", "9223372036854775807", 2**63 - 1),
        ("param_float", "2.5e3", 2500.0),
        ("param_float", "7", 7.0),
        ("param_str", "'a b'", "a b"),
        ("param_str", "x'", "x'"),
        ("param_str", "ünï", "ünï"),
        ("param_list_bool", "'true false'", [True, False]),
        ("param_list_int", "'1 2\n 3'", [1, 2, 3]),
        ("param_list_int", "''", []),
        ("param_list_int", "5", [5]),
        ("param_list_float", "'1 .5 -2e1'", [1.0, 0.5, -20.0]),
        ("param_list_str", "'x 'a b' z'", ["x", "'a", "b'", "z"]),
        ("param_list_list_int", "'1 2; 3'", [[1, 2], [3]]),
        ("param_list_list_int", "'; ;1;;2 3;'", [[1], [2, 3]]),
        ("param_list_list_float", "'1.5; 2'", [[1.5], [2.0]]),
        ("param_list_list_str", "'a b; c'", [["a", "b"], ["c"]]),
        ("param_list_list_str", "''", []),
    ],
)
def test_accessors(method, value, expected):
    r = doc(v=value)
    got = getattr(r, method)("s/v")
    assert got == expected and type(got) is type(expected)
    for row_got, row_expected in zip(got, expected) if isinstance(got, list) else ():
        assert type(row_got) is type(row_expected)
    field = r.find("s/v")
    assert getattr(field, method)() == expected  # empty relpath: the node itself
    assert getattr(field, method)("") == expected


def test_brace_expressions_are_expanded():
    r = doc(n="4", m="${s/n}", row="'1 ${s/n}; ${raw 5 6}'")
    assert r.param_int("s/m") == 4
    assert r.param_list_list_int("s/row") == [[1, 4], [56]]


@pytest.mark.parametrize(
    "method, value, message",
    [
        ("param_int", "1.5", "'1.5' is not a valid integer"),
        ("param_bool", "True", "'True' is not a boolean value (expected 'true' or 'false')"),
        ("param_float", "1e400", "'1e400' is not a valid number"),
        ("param_list_int", "'1 x 3'", "'x' is not a valid integer"),
        ("param_list_list_float", "'1; y'", "'y' is not a valid number"),
        ("param_int", "${nope}", "brace expression: no parameter 'nope' found in tree"),
    ],
)
def test_conversion_errors(method, value, message):
    r = L.parse_text(f"[s]\n  v = {value}\n[]\n")
    where = (0, 0) if message.startswith("brace") else (2, 3)  # lookups are not located
    assert error_of(lambda: getattr(r, method)("s/v")) == ([(*where, message)], message)


def test_missing_parameter_and_nodes_without_value():
    r = L.parse_text("x = 1\n[s]\n  [t]\n  []\n[]\n", pre=["# one"])
    s = r.find("s")
    assert error_of(lambda: s.param_int("a/b")) == ([(3, 1, "no parameter 'a/b'")], "no parameter 'a/b'")
    assert error_of(lambda: r.param_str("nope")) == ([(0, 0, "no parameter 'nope'")], "no parameter 'nope'")
    assert error_of(lambda: s.param_int()) == ([(3, 1, "node has no value")], "node has no value")
    assert error_of(lambda: s.param_list_str("t")) == ([(4, 3, "node has no value")], "node has no value")
    assert error_of(lambda: s.param_optional_int("t", 1)) == ([(4, 3, "node has no value")], "node has no value")


def test_verbatim_fields_read_only_as_strings(tmp_path):
    path = tmp_path / "v.i"
    path.write_text("[a]\n  b = '''1 2\n3'''\n[]\n")
    r = L.parse_file(path)
    assert r.param_str("a/b") == r.param_optional_str("a/b", "d") == "1 2\n3"
    message = "verbatim (triple-quoted) field 'a/b' can only be read as a string via param_str()"
    for method, args in [
        ("param_int", ()),
        ("param_list_str", ()),
        ("param_list_list_str", ()),
        ("param_optional_bool", (True,)),
    ]:
        assert error_of(lambda: getattr(r, method)("a/b", *args)) == ([(2, 3, message)], f"{path}:2:3: {message}")
    # A copy is not verbatim and reads like any other field.
    r.add_child(r.find("a/b"))
    assert r.param_list_int("b") == [1, 2, 3]
    # A new value keeps the mark.
    r.find("a/b").set_val("5")
    assert r.param_str("a/b") == "5" and r.render().startswith("[a]\n  b = 5\n[]\n")
    with pytest.raises(L.Error, match="verbatim"):
        r.param_int("a/b")


def test_optional_accessors():
    r = doc(i="3", f="0.5", b="false", t="'x'", bad="q")
    assert r.param_optional_int("s/i", 9) == 3
    assert r.param_optional_int("s/none", -(2**63)) == -(2**63)
    assert r.param_optional_bool("s/b", True) is False
    assert r.param_optional_bool("s/none", True) is True
    assert r.param_optional_str("s/t", "d") == "x"
    assert r.param_optional_str("none", "d") == "d"
    got = r.param_optional_float("none", 2)
    assert got == 2.0 and type(got) is float
    assert r.param_optional_float("s/f", 2) == 0.5
    assert r.find("s/i").param_optional_int("", 0) == 3
    with pytest.raises(L.Error):
        r.param_optional_int("s/bad", 0)  # present but wrong: no default


@pytest.mark.parametrize(
    "call",
    [
        lambda r: r.param_optional_bool("s/b", 1),
        lambda r: r.param_optional_bool("s/none", None),
        lambda r: r.param_optional_int("s/i", 2**63),
        lambda r: r.param_optional_int("s/i", 1.0),
        lambda r: r.param_optional_float("s/i", "1"),
        lambda r: r.param_optional_str("s/i", 1),
        lambda r: r.param_optional_int("s/i"),
        lambda r: r.param_int(1),
        lambda r: r.param_list_str(None),
    ],
)
def test_accessor_argument_errors(call):
    with pytest.raises(TypeError, match="incompatible function arguments"):
        call(doc(i="1", b="true"))


def test_strings_that_are_not_utf8(tmp_path):
    path = tmp_path / "u.i"
    path.write_bytes(b"a = x\xff\nb = 'ok x\xff'\nc = 'ok; x\xff'\n")
    r = L.parse_file(path)
    for method, name in [("param_str", "a"), ("param_list_str", "b"), ("param_list_list_str", "c")]:
        with pytest.raises(UnicodeDecodeError):
            getattr(r, method)(name)


@pytest.mark.parametrize(
    "fn, text, expected",
    [
        (L.parse_bool, "'true'", True),
        (L.parse_bool, "false", False),
        (L.parse_int, " 42", 42),
        (L.parse_int, "010", 10),
        (L.parse_double, "0x1p4", 16.0),
        (L.parse_double, "0.1", 0.1),
        (L.parse_float, "1e39", math.inf),
        (L.parse_float, "0.5", 0.5),
    ],
)
def test_parse_functions(fn, text, expected):
    assert fn(text) == expected and fn(text, None) == expected and fn(s=text, ctx=None) == expected
    assert type(fn(text)) is type(expected)


def test_parse_float_is_single_precision():
    assert L.parse_float("0.1") != 0.1
    assert L.parse_float("0.1") == 0.10000000149011612


def test_parse_function_errors_use_the_context_node():
    r = L.parse_text("\n[s]\n[]\n")
    s = r.find("s")
    message = "'x' is not a valid integer"
    assert error_of(lambda: L.parse_int("x")) == ([(0, 0, message)], message)
    assert error_of(lambda: L.parse_int("x", ctx=s)) == ([(2, 1, message)], message)
    with pytest.raises(TypeError):
        L.parse_bool("true", ctx=1)
    with pytest.raises(TypeError):
        L.parse_double(1.0)


def test_reported_signatures():
    assert L.Node.param_list_list_int.__doc__ == "param_list_list_int(self, relpath: str = '') -> list[list[int]]"
    assert L.Node.param_list_bool.__doc__ == "param_list_bool(self, relpath: str = '') -> list[bool]"
    assert L.Node.param_optional_float.__doc__ == "param_optional_float(self, relpath: str, default_val: float) -> float"
    assert L.parse_float.__doc__ == "parse_float(s: str, ctx: _lumox.Node | None = None) -> float"
