"""The module object, its classes, text forms and argument conversion."""

import enum
import pathlib

import pytest

import _lumox as L

from conftest import run_python


def test_module_attributes_in_order():
    names = [n for n in vars(L) if not n.startswith("__") or n == "__doc__"]
    assert names == [
        "__doc__",
        "ErrorMessage",
        "Error",
        "NodeType",
        "Node",
        "Root",
        "Section",
        "Field",
        "Comment",
        "Blank",
        "parse_file",
        "parse_text",
        "parse_bool",
        "parse_int",
        "parse_double",
        "parse_float",
    ]
    assert L.__doc__ == "lumox: Vonkel-flavored WEXA parser"


def test_node_members_in_order():
    members = [n for n in vars(L.Node) if not n.startswith("__") or n == "__repr__"]
    params = [
        "param_bool", "param_int", "param_float", "param_str",
        "param_list_bool", "param_list_int", "param_list_float", "param_list_str",
        "param_list_list_int", "param_list_list_float", "param_list_list_str",
        "param_optional_bool", "param_optional_int", "param_optional_float", "param_optional_str",
    ]  # fmt: skip
    assert members == [
        "type", "path", "fullpath", "line", "column", "filename", "file_location",
        "parent", "root_node", "children", "find", *params,
        "add_child", "insert_child", "remove_child", "render", "clone", "__repr__",
    ]  # fmt: skip


def test_no_docstrings_of_their_own():
    for cls in (L.ErrorMessage, L.Node, L.Root, L.Section, L.Field, L.Comment, L.Blank, L.Error):
        assert cls.__doc__ is None, cls
    # nanobind shows a callable's signature as its __doc__; nothing follows it.
    assert L.Node.find.__doc__ == "find(self, relpath: str) -> object"


def test_node_type_is_a_plain_enum():
    assert issubclass(L.NodeType, enum.Enum) and not issubclass(L.NodeType, int)
    assert [(m.name, m.value) for m in L.NodeType] == [
        ("All", 0), ("Root", 1), ("Section", 2), ("Field", 3), ("Comment", 4), ("Blank", 5),
    ]  # fmt: skip
    assert L.NodeType(5) is L.NodeType.Blank
    assert L.NodeType.Root != 1


def test_classes():
    assert L.Error.__mro__[1] is RuntimeError
    assert L.Error.__module__ == "_lumox" and L.Error.__name__ == "Error"
    for cls in (L.Root, L.Section, L.Field, L.Comment, L.Blank):
        assert cls.__bases__ == (L.Node,)
        with pytest.raises(TypeError):
            type("Sub", (cls,), {})  # final: no Python subclasses
    for cls in (L.Node, L.ErrorMessage):
        with pytest.raises(TypeError, match="no constructor defined"):
            cls()


@pytest.mark.parametrize(
    "node, kind, path, text",
    [
        (L.Root(), L.NodeType.Root, "", "<Root>"),
        (L.Section("mesh"), L.NodeType.Section, "mesh", "<Section mesh>"),
        (L.Section("a/b c"), L.NodeType.Section, "a/b c", "<Section a/b c>"),
        (L.Field("x", "1"), L.NodeType.Field, "x", "<Field x=1>"),
        (L.Field("s", "'a b' \"c\""), L.NodeType.Field, "s", "<Field s='a b' \"c\">"),
        (L.Field("", ""), L.NodeType.Field, "", "<Field =>"),
        (L.Comment("# note"), L.NodeType.Comment, "", "<Comment # note>"),
        (L.Comment("no mark", True), L.NodeType.Comment, "", "<Comment no mark>"),
        (L.Blank(), L.NodeType.Blank, "", "<Blank>"),
    ],
)
def test_new_nodes(node, kind, path, text):
    assert node.type() is kind
    assert node.path() == path == node.fullpath()
    assert repr(node) == text == str(node)
    assert (node.line(), node.column(), node.file_location()) == (0, 0, ":0:0")
    assert node.filename == pathlib.Path()
    assert node.parent() is None
    assert node.root_node() is node
    assert node.children() == []


def test_constructor_arguments():
    assert L.Comment("# c").is_inline() is False
    assert L.Comment("# c", is_inline=True).is_inline() is True
    assert L.Field(name="n", raw_value="v").raw_val() == "v"
    assert L.Comment(text="t").text() == "t"
    assert L.Section(name="s").path() == "s"


def test_read_only_properties():
    with pytest.raises(AttributeError):
        L.Root().filename = pathlib.Path("x")


class Index:
    def __init__(self, v):
        self.v = v

    def __index__(self):
        return self.v


class IntOnly:
    def __int__(self):
        return 0


@pytest.mark.parametrize(
    "call",
    [
        lambda: L.Section(1),
        lambda: L.Section(None),
        lambda: L.Section(b"a"),
        lambda: L.Field("x"),
        lambda: L.Field("x", 1),
        lambda: L.Comment("x", 1),
        lambda: L.Comment("x", None),
        lambda: L.Comment("x").set_inline(0),
        lambda: L.Field("x", "1").set_val(1),
        lambda: L.Root().find(None),
        lambda: L.Root().find(b"a"),
        lambda: L.Root().find(),
        lambda: L.Root().children(6),
        lambda: L.Root().children(-1),
        lambda: L.Root().children("Field"),
        lambda: L.Root().children(1.0),
        lambda: L.Root().add_child(None),
        lambda: L.Root().add_child("x = 1"),
        lambda: L.Root().insert_child(-1, L.Blank()),
        lambda: L.Root().insert_child(0.0, L.Blank()),
        lambda: L.Root().insert_child("0", L.Blank()),
        lambda: L.Root().insert_child(IntOnly(), L.Blank()),
        lambda: L.Root().insert_child(2**64, L.Blank()),
        lambda: L.Root().insert_child(0, None),
        lambda: L.Root().remove_child(None),
        lambda: L.Root().render(2**31),
        lambda: L.Root().render(-(2**31) - 1),
        lambda: L.Root().render(0.0),
        lambda: L.Root().render(0, None),
        lambda: L.Node.path(None),
        lambda: L.Node.path("x"),
        lambda: L.Field.raw_val(L.Section("s")),
    ],
)
def test_conversion_failures_raise_type_error(call):
    with pytest.raises(TypeError, match="incompatible function arguments"):
        call()


def test_accepted_conversions():
    r = L.Root()
    r.insert_child(Index(0), L.Blank())  # __index__ counts as an integer
    r.insert_child(True, L.Field("x", "1"))  # bool is an int in Python
    assert [n.type() for n in r.children()] == [L.NodeType.Blank, L.NodeType.Field]
    assert [n.path() for n in r.children(3)] == ["x"]  # an integer names a member
    assert r.children(0) == r.children()
    assert r.render(Index(1), "\t") == "\n\tx = 1\n"
    assert r.render(-(2**31), "") == r.render(2**31 - 1, "") == "\nx = 1\n"


def test_reported_signatures():
    sigs = {
        L.Node.children: "children(self, filter: _lumox.NodeType = NodeType.All) -> list",
        L.Node.parent: "parent(self) -> object",
        L.Node.root_node: "root_node(self) -> object",
        L.Node.add_child: "add_child(self, child: _lumox.Node) -> None",
        L.Node.insert_child: "insert_child(self, idx: int, child: _lumox.Node) -> None",
        L.Node.remove_child: "remove_child(self, relpath: str) -> _lumox.Node",
        L.Node.render: "render(self, indent: int = 0, indent_text: str = '  ') -> str",
        L.Node.clone: "clone(self) -> _lumox.Node",
        L.Comment.set_inline: "set_inline(self, v: bool) -> None",
        L.Comment.__init__: "__init__(self, text: str, is_inline: bool = False) -> None",
        L.Field.__init__: "__init__(self, name: str, raw_value: str) -> None",
        L.parse_file: "parse_file(fname: str | os.PathLike, pre: collections.abc.Sequence[str] = [], "
        "post: collections.abc.Sequence[str] = []) -> _lumox.Node",
        L.parse_text: "parse_text(input: str, pre: collections.abc.Sequence[str] = [], "
        "post: collections.abc.Sequence[str] = []) -> _lumox.Node",
    }
    for fn, sig in sigs.items():
        assert fn.__doc__ == sig


def test_refused_in_sub_interpreters():
    proc = run_python("""
    try:
        import _interpreters as interp
        run = interp.exec
    except ImportError:
        import _xxsubinterpreters as interp
        run = interp.run_string
    try:
        err = run(interp.create(), "import _lumox")
    except Exception as e:  # 3.12 raises what 3.13 returns
        err = e
    print(getattr(err, "formatted", err))
    """)
    assert "module _lumox does not support loading in subinterpreters" in proc.stdout


def test_package_reexports_the_module():
    import lumox

    assert lumox.parse_text is L.parse_text and lumox.Error is L.Error
