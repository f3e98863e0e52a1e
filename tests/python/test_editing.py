"""Editing and rendering from Python: copy in, own out."""

import gc

import pytest

import _lumox as L


def tree():
    """A root holding x = 1, [a] (y = 2, # note, [b] (z = 3)), a blank line."""
    r = L.Root()
    r.add_child(L.Field("x", "1"))
    r.add_child(L.Section("a"))
    a = r.find("a")
    a.add_child(L.Field("y", "2"))
    a.add_child(L.Comment("# note"))
    a.add_child(L.Section("b"))
    r.find("a/b").add_child(L.Field("z", "3"))
    r.add_child(L.Blank())
    return r


TEXT = "x = 1\n[a]\n  y = 2\n  # note\n  [b]\n    z = 3\n  []\n[]\n\n"


def test_render():
    r = tree()
    assert r.render() == r.render(0, "  ") == TEXT
    assert r.find("a/b").render(2, "\t") == "\t\t[b]\n\t\t\tz = 3\n\t\t[]\n"
    assert r.find("a").render(-1, "  ") == "[a]\ny = 2\n# note\n[b]\n  z = 3\n[]\n[]\n"
    assert r.find("a/y").render(indent_text="-", indent=3) == "---y = 2\n"
    c = L.Comment("# c", True)
    assert c.render(4) == " # c\n"
    c.set_inline(False)
    assert c.render(1) == "  # c\n" and c.is_inline() is False


def test_add_child_inserts_a_copy():
    r = L.Root()
    f = L.Field("x", "1")
    r.add_child(f)
    f.set_val("2")
    inserted = r.find("x")
    assert inserted is not f and inserted.raw_val() == "1"
    inserted.set_val("3")
    assert f.raw_val() == "2" and r.render() == "x = 3\n"
    assert f.parent() is None and inserted.parent() is r


def test_add_child_of_itself_and_of_an_ancestor():
    r = tree()
    r.add_child(r)
    assert r.render() == TEXT + TEXT
    r = tree()
    b = r.find("a/b")
    b.insert_child(0, r)  # a copy of the whole tree as it was, deep inside it
    # the copied root has an empty path component
    assert r.find("a/b//a/b/z").raw_val() == "3"
    assert type(r.find("a/b").children()[0]) is L.Root
    s = L.Section("s")
    s.add_child(s)
    s.add_child(s)
    assert s.render() == "[s]\n  [s]\n  []\n  [s]\n    [s]\n    []\n  []\n[]\n"


def test_insert_child_positions():
    r = L.Root()
    r.insert_child(0, L.Field("b", "2"))
    r.insert_child(0, L.Field("a", "1"))
    r.insert_child(2, L.Field("d", "4"))
    r.insert_child(2, L.Field("c", "3"))
    assert [n.path() for n in r.children()] == ["a", "b", "c", "d"]
    views = r.children()
    with pytest.raises(IndexError) as e:
        r.insert_child(5, L.Blank())
    assert str(e.value) == "insert_child index 5 is past the end (4 children)"
    with pytest.raises(IndexError):
        r.insert_child(2**64 - 1, L.Blank())
    assert r.children() == views  # unchanged, and the same objects


def test_remove_child():
    r = tree()
    a = r.find("a")
    removed = r.remove_child("a")
    assert removed is a  # the existing view becomes the owner
    assert r.find("a") is None
    assert r.render() == "x = 1\n\n"
    assert removed.parent() is None and removed.root_node() is removed
    assert removed.render() == "[a]\n  y = 2\n  # note\n  [b]\n    z = 3\n  []\n[]\n"
    assert removed.fullpath() == "a" and removed.find("b/z").fullpath() == "a/b/z"


def test_remove_child_deeper_path_and_new_owner():
    r = tree()
    z = r.remove_child("a/b/z")
    assert type(z) is L.Field and z.raw_val() == "3" and z.parent() is None
    assert r.find("a/b").children() == []
    assert r.remove_child("x").path() == "x"
    assert [n.path() for n in r.children()] == ["a", ""]


@pytest.mark.parametrize(
    "relpath, message",
    [
        ("", "remove_child: relpath must not be empty"),
        ("q", "remove_child: no node at path 'q'"),
        ("a/q", "remove_child: no node at path 'a/q'"),
        ("a//b", "remove_child: no node at path 'a//b'"),
    ],
)
def test_remove_child_errors(relpath, message):
    r = tree()
    with pytest.raises(L.Error) as e:
        r.remove_child(relpath)
    assert str(e.value) == message
    assert e.value.args == (message,)
    [m] = e.value.messages
    assert (m.message, str(m.filename), m.line, m.column) == (message, ".", 0, 0)
    assert r.render() == TEXT


def test_clone():
    r = tree()
    a = r.find("a")
    c = a.clone()
    assert type(c) is L.Section and c is not a and c.parent() is None
    assert c.render() == a.render()
    c.find("y").set_val("20")
    assert a.find("y").raw_val() == "2"
    assert r.clone().render() == TEXT
    assert type(L.Comment("# c", True).clone()) is L.Comment
    assert L.Comment("# c", True).clone().is_inline() is True
    assert repr(L.Blank().clone()) == "<Blank>"


def test_set_val_changes_what_is_read_and_rendered():
    r = tree()
    r.find("a/y").set_val("'1 2'")
    assert r.find("a/y").raw_val() == "'1 2'"
    assert "  y = '1 2'\n" in r.render()


def test_edits_leave_other_views_alone():
    r = tree()
    y, b, z = r.find("a/y"), r.find("a/b"), r.find("a/b/z")
    r.insert_child(0, L.Section("new"))
    r.find("a").insert_child(0, L.Blank())
    r.remove_child("x")
    gc.collect()
    assert (y.fullpath(), b.fullpath(), z.raw_val()) == ("a/y", "a/b", "3")
    assert r.find("a/b/z") is z
