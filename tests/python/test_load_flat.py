"""The fast way of lumox.loads (a flat table of the document, no tree) against
the tree: on every document both take, the same data; where the table gives
a document up, the tree's result or error is what loads gives."""

import json
import pathlib
import random

import pytest

import _lumox
import _lumox_data
import lumox
from lumox.cli.diagnostics import failures
from lumox.cli.document import Document
from lumox.cli.export import document_text

ROOT = pathlib.Path(__file__).resolve().parents[2]

TRICKY = [
    # merging: implicit sections join the same-named section, before or after
    "[a]\n  x = 1\n[]\na/y = 2\n",
    "a/y = 2\n[a]\n  x = 1\n[]\n",
    "[a]\n  x = 1\n[]\n[a]\n  y = 2\n[]\na/z = 3\n",
    "a/b/c = 1\na/b/d = 2\na/e = 3\n[a/b]\n  f = 4\n[]\n[a]\n  [b]\n    g = 5\n  []\n[]\n",
    "[a]\n  [b]\n    x = 1\n  []\n[]\na/b/x := 2\na/b/y = 3\n",
    "[a/b/c]\n  x = 1\n[]\n[a/b]\n  [c]\n    y = 2\n  []\n[]\na/b/c/x := 9\n",
    "[a]\n  b/x = 1\n  [b]\n    y = 2\n  []\n  b/x := 3\n[]\n",
    "[s]\n[]\n[s]\n[]\ns/x = 1\n[s]\n  y = 1\n[]\n",
    "x/y = 1\n[x]\n[]\n[x]\n[]\nx/z = 2\n",
    "[a]\n  [a]\n    a = 1\n  []\n  a/b = 2\n[]\na/a/b := 3\n",
    # overrides and chains of them
    "x = 1\nx := 2\nx := 3\n",
    "[a]\n  x = 1\n[]\na/x := 5\n",
    "x = 1\n[x]\n  y = 2\n[]\nx := 3\n",
    # names used more than once become lists
    "[a]\n  x = 1\n[]\n[a]\n  y = 2\n[]\n[a]\n[]\n",
    "x = 1\n[x]\n  y = 2\n[]\n",
    # odd names
    "[//]\n  x = 1\n[]\n",
    "a//b = 1\n/c = 2\nd/ = 3\n",
    "[/a/]\n  x = 1\n[]\n",
    # values
    "s = 'a b'\nd = \"x y\"\nv = '''t ${x}'''\nw = \"\"\"u\"\"\"\nq = ''\n",
    "a = '1 2; 3 4'\nb = '1\n  2;\n  3'\nc = '  5 '\n",
    "u = ünï\nk = 'ü ß'\n[ß]\n  e = ${ß/f}\n  f = 1\n[]\n",
    # brace expressions
    "[s]\n  p = 5\n[]\nq = ${s/p}\nr = '${raw a b}'\n",
    "a = ${b}\nb = ${c}\nc = '${raw x ${d}}'\nd = 4\n",
    "p = 1\nq = '${p} ${p}; ${replace p}'\nr = ${replace ${raw p}}\n",
    "[a]\n  x = 1\n[]\n[a]\n  x = 2\n[]\ny = ${a/x}\n",
    "x = 1\nx := 2\ny = ${x}\n",
    "[s]\n  v = '''${raw no}'''\n[]\nw = ${s/v}\n",
    "a/x = 1\n[a]\n  y = ${a/x}\n[]\n",
    "e = ${env LUMOX_TEST_FLAT}\nf = '${env ${raw LUMOX_TEST_ FLAT}}'\ng = ${env LUMOX_UNSET_NAME}\n",
    "h = ${raw}\ni = \"${raw {x}} a}c\"\n",
    "x = 1\ny = ${x/}\n",
    # references into a long list, which is indexed: the first of a name is meant
    "[big]\n" + "".join(f"  f{i} = {i}\n" for i in range(100)) + "  [f3]\n  []\n  f99 := z\n[]\nr = '${big/f99} ${big/f3}'\ns = ${r}\n",
    # left to the tree
    "x = 1\nx = 2\n",
    "a = ${a}\n",
    "a = ${b}\nb = ${a}\n",
    "a = ${nope}\n",
    "[s]\n[]\na = ${s}\n",
    "a = ${}\n",
    "a = ${env}\n",
    "a = ${x\n",
    "[big]\n" + "".join(f"  f{i} = {i}\n" for i in range(100)) + "  [f3]\n    x = 1\n  []\n[]\nr = ${big/f3/x}\n",
    "# c\n\nx = 1\ny = ${/x}\n",
    "[a]\n",
    "x = \n",
    "!include nowhere.i\n",
]


def both(text, pre=(), post=(), guess=False):
    """(the flat table's data or None, the tree's data or its error)"""
    flat = _lumox_data.flat_loads(text, pre, post, guess)
    try:
        tree = _lumox_data.node_data(_lumox.parse_text(text, pre, post), guess)
    except _lumox.Error as e:
        tree = [(m.line, m.column, m.message) for m in e.messages]
    return flat, tree


def documents():
    docs = [(f"tricky {i}", t) for i, t in enumerate(TRICKY)]
    for d in ("fuzz/corpus", "examples"):
        for p in sorted((ROOT / d).rglob("*.i")):
            docs.append((str(p.relative_to(ROOT)), p.read_bytes().decode("utf-8", "replace")))
    return docs


@pytest.mark.parametrize("name, text", documents())
def test_flat_table_agrees_with_the_tree(name, text, monkeypatch):
    monkeypatch.setenv("LUMOX_TEST_FLAT", "set")
    for guess in (False, True):
        flat, tree = both(text, guess=guess)
        if flat is not None:
            assert flat == tree and list(flat) == list(tree)
        if isinstance(tree, list):
            # a failing document is always left to the tree, whose error loads raises
            assert flat is None
            with pytest.raises(_lumox.Error) as e:
                lumox.loads(text)
            assert [(m.line, m.column, m.message) for m in e.value.messages] == tree
        elif flat is None:
            assert lumox.loads(text) == _lumox_data.node_data(_lumox.parse_text(text))


def test_what_the_flat_table_takes():
    # documents of the everyday kind never fall back to the tree
    split = TRICKY.index("x = 1\nx = 2\n")
    for text in TRICKY[:split] + [(ROOT / "examples" / "simulation.i").read_text()]:
        assert _lumox_data.flat_loads(text) is not None, text
    for text in TRICKY[split:]:
        assert _lumox_data.flat_loads(text) is None, text


def test_pre_and_post_lines():
    text = "[a]\n  x = 1\n[]\n"
    for pre, post in [(["y = 0"], ["a/x := 2"]), (["a/w = 0", "b = 1"], []), ([], ["a/z = ${a/x}"])]:
        flat, tree = both(text, pre, post)
        assert flat is not None and flat == tree


def random_document(rng):
    """A document of few names, so that sections merge, fields override or
    collide and brace expressions find (or miss) one another."""
    names = ["a", "b", "c"]
    lines = []
    depth = 0
    for _ in range(rng.randint(1, 25)):
        roll = rng.random()
        path = "/".join(rng.choice(names) for _ in range(rng.choice((1, 1, 1, 2, 3))))
        if roll < 0.2 and depth < 4:
            lines.append(f"[{path}]")
            depth += 1
        elif roll < 0.35 and depth > 0:
            lines.append("[]")
            depth -= 1
        else:
            op = rng.choice(("=", ":=", ":="))
            ref = "/".join(rng.choice(names) for _ in range(rng.randint(1, 3)))
            value = rng.choice(
                ("1", "2.5", "'x y'", '"1 2; 3"', "'''v ${a}'''", "'${raw q}'")
                + (f"${{{ref}}}", f"'${{{ref}}} ${{raw q}}'", f"${{replace {ref}}}")
            )
            lines.append(f"{path} {op} {value}")
    lines += ["[]"] * depth
    return "\n".join(lines) + "\n"


def test_flat_table_agrees_on_random_documents():
    rng = random.Random(2024)
    taken = 0
    for _ in range(3000):
        text = random_document(rng)
        for guess in (False, True):
            flat, tree = both(text, guess=guess)
            if flat is None:
                continue
            taken += 1
            assert flat == tree and list(flat) == list(tree), text
            if isinstance(tree, list):
                pytest.fail(f"the table took a document the tree refuses:\n{text}")
    assert taken > 600  # many documents fail (duplicates, references to nothing)


def test_flat_table_agrees_on_wide_documents():
    # wide sections (made at their full size), thousands of short values of
    # which many recur (shared strs, colliding in their cache) and a name
    # used twice among many
    rng = random.Random(11)
    words = ["true", "false", "0", "-1", "1.5", "vtk", "é", "ab", "abcdefgh", "abcdefghi", "${raw x}"]
    words += ["abcdefghijklmnop", "abcdefghijklmnopq"]

    def value_of():
        roll = rng.random()
        if roll < 0.4:
            return rng.choice(words)
        if roll < 0.7:
            # texts that differ only after their first eight bytes
            return f"abcdefgh{rng.randint(0, 99999):0{rng.randint(1, 8)}d}"
        return str(rng.randint(0, 10 ** rng.randint(1, 15)))

    lines = []
    for s in range(40):
        lines.append(f"[s{s}]")
        for f in range(rng.randint(1, 120)):
            value = value_of()
            lines.append(f"  f{f} = '{value}'" if rng.random() < 0.1 else f"  f{f} = {value}")
        if s % 7 == 0:
            lines += ["  [f0x]", "  []", "  f0x = 1"]
        lines.append("[]")
    text = "\n".join(lines) + "\n"
    for guess in (False, True):
        flat, tree = both(text, guess=guess)
        assert flat is not None
        assert flat == tree and list(flat) == list(tree)


def test_flat_table_agrees_at_every_offset():
    # names and values are read a word at a time: a slash, a brace
    # expression or a byte beyond ASCII at every offset of texts of every
    # length up to a few words
    lines = ["x = 1"]
    for n in range(1, 20):
        for at in range(n):
            name = "n" * at + "/" + "m" * (n - at - 1) + f"q{n}_{at}"
            lines.append(f"{name} = {'v' * n}")
            lines.append(f"v{n}_{at} = {'a' * at}${{x}}{'b' * (n - at)}")
            lines.append(f"w{n}_{at} = {'a' * at}é{'b' * (n - at)}")
    text = "\n".join(lines) + "\n"
    flat, tree = both(text)
    assert flat is not None
    assert flat == tree and list(flat) == list(tree)


def test_includes(tmp_path, monkeypatch):
    # included items take the directive's place, inside its section, and
    # neither merge with nor override the items around them
    (tmp_path / "sub").mkdir()
    (tmp_path / "sub" / "inner.i").write_text("deep = ${top/x}\n")
    (tmp_path / "parts.i").write_text("[s]\n  y = 2\n[]\nx = 7\n!include sub/inner.i\n")
    (tmp_path / "loop.i").write_text("!include loop.i\n")
    main = "x = 1\n[top]\n  x = 0\n  !include parts.i\n  x := 3\n  s/z = ${top/s/y}\n[]\nr = ${top/deep}\n"
    (tmp_path / "main.i").write_text(main)
    monkeypatch.chdir(tmp_path)
    flat, tree = both(main)
    assert flat is not None and flat == tree
    # `x := 3` replaces `x = 0` and keeps its place after the included `x`,
    # which a reference meets first
    assert tree["top"] == {"s": [{"y": "2"}, {"z": "2"}], "x": ["7", "3"], "deep": "7"}
    assert lumox.load(tmp_path / "main.i") == tree
    assert lumox.load("main.i", post=["!include parts.i"]) == _lumox_data.node_data(
        _lumox.parse_file("main.i", [], ["!include parts.i"])
    )
    for text in ("!include loop.i\n", "!include missing.i\n", "!include sub\n", "[a]\n  !include parts.i\n  x = 1\n[]\n"):
        flat, tree = both(text)
        assert flat is None or flat == tree
    assert both("!include loop.i\n")[0] is None


def test_json_command_writes_what_the_tree_gives(tmp_path, monkeypatch):
    # `lumox json` takes the fast way; its text, or every diagnostic, is the tree's
    monkeypatch.setenv("LUMOX_TEST_FLAT", "set")
    monkeypatch.chdir(tmp_path)
    rng = random.Random(7)
    texts = [t.encode() for _, t in documents()] + [random_document(rng).encode() for _ in range(150)]
    texts += [b"x = \xff\n", b"[a]\n  x = '1 \xc3'\n[]\n", b"x = ${y}\ny = \xfe\n"]
    (tmp_path / "inc.i").write_text("[a]\n  x = 1\n[]\n")
    texts += [b"!include inc.i\na/y = ${a/x}\n", b"!include inc.i\na/x := 2\n"]
    outcomes = set()
    for i, text in enumerate(texts):
        (tmp_path / f"d{i}.i").write_bytes(text)
        doc = Document(f"d{i}.i", post=["z = 1"] if i % 3 == 0 else ())
        for typed in (False, True):
            fast: list[str] = []
            fast_problems = failures(doc, lambda: fast.append(document_text(doc, typed, "  ")))
            tree: list[str] = []

            def through_tree():
                data = _lumox_data.node_data(doc.parse(), typed)
                tree.append(json.dumps(data, ensure_ascii=False, indent="  ", separators=(",", ": ")) + "\n")

            tree_problems = failures(doc, through_tree)
            assert (fast, fast_problems) == (tree, tree_problems), text
            outcomes.add(fast_problems is None)
    assert outcomes == {True, False}
