"""lumox.load / lumox.loads with `into=`: dataclasses, TypedDicts and pydantic
models, every error located at its node."""

from __future__ import annotations

import dataclasses
from typing import Any, NotRequired, Optional, TypedDict

import pytest

import _lumox
import lumox


@dataclasses.dataclass
class Block:
    name: str
    cells: list[int] = dataclasses.field(default_factory=list)


@dataclasses.dataclass
class Mesh:
    nx: int
    dx: float
    periodic: bool = False
    label: str | None = None
    sizes: list[float] = dataclasses.field(default_factory=list)
    grid: list[list[int]] = dataclasses.field(default_factory=list)


@dataclasses.dataclass
class Sim:
    mesh: Mesh
    blocks: list[Block] = dataclasses.field(default_factory=list)
    title: Optional[str] = None
    extra: dict[str, int] = dataclasses.field(default_factory=dict)
    raw: Any = None


class Solver(TypedDict):
    tol: float
    kind: str
    steps: NotRequired[int]


class Run(TypedDict):
    solver: Solver


@dataclasses.dataclass
class Tree:
    name: str
    child: list[Tree] = dataclasses.field(default_factory=list)


MESH = "[mesh]\n  nx = 10\n  dx = 0.5\n[]\n"


@pytest.mark.parametrize(
    "text, into, expected",
    [
        (MESH, Sim, Sim(Mesh(10, 0.5))),
        (
            "title = 'plate one'\n[mesh]\n  nx = '4'\n  dx = 1\n  periodic = true\n  sizes = '1 2.5'\n"
            "  grid = '1 2; 3'\n  label = \"${title}\"\n[]\n",
            Sim,
            Sim(Mesh(4, 1.0, True, "plate one", [1.0, 2.5], [[1, 2], [3]]), title="plate one"),
        ),
        (
            MESH + "[blocks]\n  name = a\n  cells = '1 2'\n[]\n[blocks]\n  name = b\n[]\n",
            Sim,
            Sim(Mesh(10, 0.5), [Block("a", [1, 2]), Block("b")]),
        ),
        (MESH + "[blocks]\n  name = a\n[]\n", Sim, Sim(Mesh(10, 0.5), [Block("a")])),
        (MESH + "[extra]\n  p = 1\n  q = -2\n[]\n[raw]\n  a/b = x\n[]\n", Sim, Sim(Mesh(10, 0.5), extra={"p": 1, "q": -2}, raw={"a": {"b": "x"}})),
        ("[solver]\n  tol = 1e-6\n  kind = cg\n[]\n", Run, {"solver": {"tol": 1e-6, "kind": "cg"}}),
        ("solver/tol = 1\nsolver/kind = gm\nsolver/steps = 3\n", Run, {"solver": {"tol": 1.0, "kind": "gm", "steps": 3}}),
        ("name = a\n[child]\n  name = b\n  [child]\n    name = c\n  []\n[]\n", Tree, Tree("a", [Tree("b", [Tree("c")])])),
    ],
)
def test_typed_values(text, into, expected):
    got = lumox.loads(text, into=into)
    assert got == expected and type(got) is type(expected)


@pytest.mark.parametrize(
    "text, into, messages",
    [
        ("[mesh]\n  nx = abc\n  dx = 1\n[]\n", Sim, [(2, 3, "'abc' is not a valid integer")]),
        ("[mesh]\n  nx = 1\n  dx = 1\n  periodic = yes\n[]\n", Sim,
         [(4, 3, "'yes' is not a boolean value (expected 'true' or 'false')")]),
        ("[mesh]\n  nx = 1\n  dx = 1\n  sizes = '1 x'\n[]\n", Sim, [(4, 3, "'x' is not a valid number")]),
        ("[mesh]\n  nx = '''1'''\n  dx = 1\n[]\n", Sim,
         [(2, 3, "verbatim (triple-quoted) field 'mesh/nx' can only be read as a string via param_str()")]),
        ("[mesh]\n  nxx = 1\n  dx = 1\n[]\n", Sim,
         [(2, 3, "unknown field 'nxx' in Mesh (section 'mesh'); did you mean 'nx'?"),
          (1, 1, "missing field 'nx' (int) in Mesh (section 'mesh')")]),
        (MESH + "[zzz]\n[]\n", Sim, [(5, 1, "unknown section 'zzz' in Sim (the document)")]),
        ("mesh = 1\n", Sim, [(1, 1, "'mesh' is a field; expected a section (Mesh)")]),
        ("[mesh]\n  nx = 1\n  [dx]\n  []\n[]\n", Sim, [(3, 3, "'mesh/dx' is a section; expected float")]),
        (MESH + "[mesh]\n  nx = 2\n  dx = 1\n[]\n", Sim,
         [(5, 1, "'mesh' is given more than once; expected one Mesh "
                 "(a field typed as a list of sections takes repeated sections)")]),
        ("[mesh]\n  nx = ${nope}\n  dx = 1\n[]\n", Sim,
         [(2, 3, "brace expression: no parameter 'nope' found in tree")]),
        (MESH + "[extra]\n  p = 1.5\n[]\n", Sim, [(6, 3, "'1.5' is not a valid integer")]),
        ("[solver]\n  tol = 1\n[]\n", Run, [(1, 1, "missing field 'kind' (str) in Solver (section 'solver')")]),
        ("", Run, [(0, 0, "missing field 'solver' (Solver) in Run (the document)")]),
        # every problem at once, in document order
        ("[mesh]\n  nx = a\n  dx = b\n[]\n", Sim,
         [(2, 3, "'a' is not a valid integer"), (3, 3, "'b' is not a valid number")]),
    ],
)
def test_typed_errors_are_located(text, into, messages):
    with pytest.raises(_lumox.Error) as e:
        lumox.loads(text, into=into)
    assert [(m.line, m.column, m.message) for m in e.value.messages] == messages


def test_errors_inside_included_files(tmp_path):
    (tmp_path / "mesh.i").write_text("[mesh]\n  nx = 1\n  dy = 2\n  dx = 3\n[]\n")
    main = tmp_path / "main.i"
    main.write_text("title = t\n!include mesh.i\n")
    with pytest.raises(_lumox.Error) as e:
        lumox.load(main, into=Sim)
    assert str(e.value) == f"{tmp_path / 'mesh.i'}:3:3: unknown field 'dy' in Mesh (section 'mesh'); did you mean 'dx'?"


def test_constructor_failures_are_located():
    @dataclasses.dataclass
    class Checked:
        n: int

        def __post_init__(self) -> None:
            if self.n < 0:
                raise ValueError("n must not be negative")

    with pytest.raises(_lumox.Error) as e:
        lumox.loads("[c]\n  n = -1\n[]\n", into=dict[str, Checked])
    assert [(m.line, m.message) for m in e.value.messages] == [
        (1, "Checked(...) failed with ValueError: n must not be negative")
    ]


@dataclasses.dataclass
class WithSet:
    s: set[int]


@pytest.mark.parametrize(
    "into, message",
    [
        (int, "lumox cannot load a document into <class 'int'>"),
        (str, "lumox cannot load a document into <class 'str'>"),
        (list[int], "lumox cannot load a document into list[int]"),
        (list[Mesh], "lumox cannot load a document into list["),
        (Optional[Mesh], "lumox cannot load into typing.Optional["),
        (dict[int, str], "lumox cannot load into dict[int, str] (the target type)"),
        (WithSet, "lumox cannot load into set[int] (field 's' of WithSet)"),
    ],
)
def test_unsupported_targets(into, message):
    with pytest.raises(TypeError) as e:
        lumox.loads("", into=into)
    assert str(e.value).startswith(message)


def test_nesting_deeper_than_types_go():
    depth = 1500
    text = "name = t\n" + "[child]\n  name = t\n" * depth + "[]\n" * depth
    with pytest.raises(_lumox.Error) as e:
        lumox.loads(text, into=Tree)
    assert [(m.line, m.message) for m in e.value.messages] == [
        (2 + 2 * 1000, "sections nested deeper than 1000 levels cannot be loaded into types")
    ]
    assert lumox.loads("name = t\n" + "[child]\n  name = t\n" * 900 + "[]\n" * 900, into=Tree).name == "t"


def test_pydantic_models():
    pydantic = pytest.importorskip("pydantic")

    class Part(pydantic.BaseModel):
        size: int = pydantic.Field(gt=0)
        tags: list[str] = []

    class Model(pydantic.BaseModel):
        name: str
        part: Part
        parts: list[Part] = []
        note: str | None

    text = "name = x\n[part]\n  size = 3\n  tags = 'a b'\n[]\n[parts]\n  size = 1\n[]\n"
    assert lumox.loads(text, into=Model) == Model(name="x", part=Part(size=3, tags=["a", "b"]), parts=[Part(size=1)], note=None)
    with pytest.raises(_lumox.Error) as e:
        lumox.loads("name = x\n[part]\n  size = 0\n[]\n", into=Model)
    assert [(m.line, m.column, m.message) for m in e.value.messages] == [
        (3, 3, "size: Input should be greater than 0 (Part)")
    ]
    with pytest.raises(_lumox.Error) as e:
        lumox.loads("nme = x\n[part]\n  size = q\n[]\n", into=Model)
    assert [(m.line, m.message) for m in e.value.messages] == [
        (1, "unknown field 'nme' in Model (the document); did you mean 'name'?"),
        (3, "'q' is not a valid integer"),
        (0, "missing field 'name' (str) in Model (the document)"),
    ]
