"""Owning objects and views: identity, the class of returned nodes, and
lifetimes under hostile sequences (run in a fresh interpreter, so that a
crash fails the test and nanobind's exit-time leak report is seen)."""

import gc
import textwrap

import _lumox as L

from conftest import run_python

SETUP = """
import gc, random
import _lumox as L

def tree():
    r = L.Root()
    r.add_child(L.Field("x", "1"))
    r.add_child(L.Section("a"))
    a = r.find("a")
    a.add_child(L.Field("y", "2"))
    a.add_child(L.Section("b"))
    b = a.find("b")
    b.add_child(L.Field("z", "3"))
    b.add_child(L.Comment("# c"))
    return r
"""


def script(body: str) -> str:
    return SETUP + textwrap.dedent(body)


def build():
    r = L.Root()
    r.add_child(L.Section("a"))
    r.find("a").add_child(L.Field("x", "1"))
    r.add_child(L.Comment("# c"))
    r.add_child(L.Blank())
    return r


def test_identity():
    r = build()
    a = r.find("a")
    assert r.find("a") is a and r.children()[0] is a
    assert a.parent() is r and a.root_node() is r and r.root_node() is r
    x = a.find("x")
    assert r.find("a/x") is x and x.parent() is a and x.root_node() is r
    assert r.children(L.NodeType.Section) == [a]


def test_class_follows_the_node_kind():
    r = build()
    assert [type(n) for n in r.children()] == [L.Section, L.Comment, L.Blank]
    assert type(r.find("a/x")) is L.Field and type(r.find("a").parent()) is L.Root
    assert [n.type() for n in r.children()] == [L.NodeType.Section, L.NodeType.Comment, L.NodeType.Blank]


def test_views_keep_the_tree_alive():
    x = build().find("a/x")
    gc.collect()
    assert x.raw_val() == "1" and x.fullpath() == "a/x"
    assert type(x.root_node()) is L.Root and x.root_node().render() == "[a]\n  x = 1\n[]\n# c\n\n"
    # A constructor-made node holds its tree itself.
    s = L.Section("s")
    s.add_child(L.Field("f", "v"))
    f = s.find("f")
    del s
    gc.collect()
    assert f.parent().path() == "s" and f.raw_val() == "v"


def test_views_inside_a_removed_subtree_outlive_its_owner(clean_run):
    clean_run(script("""
    r = tree()
    z, c = r.find("a/b/z"), r.find("a/b/c")
    removed = r.remove_child("a")
    del removed, r
    gc.collect()
    assert z.raw_val() == "3" and z.fullpath() == "a/b/z"
    top = z.root_node()
    assert type(top) is L.Section and top.path() == "a" and top.parent() is None
    del top
    gc.collect()
    assert z.parent().find("z") is z and z.parent().render() == "[b]\\n  z = 3\\n  # c\\n[]\\n"
    """))


def test_nested_removals_in_any_drop_order(clean_run):
    clean_run(script("""
    import itertools
    for order in itertools.permutations(range(5)):
        r = tree()
        z = r.find("a/b/z")
        a = r.find("a")
        removed = r.remove_child("a")
        assert removed is a
        b = removed.remove_child("b")
        objs = [r, a, removed, b, z]
        del r, a, removed, b
        for i in order:
            objs[i] = None
            gc.collect()
            for o in objs:
                if o is not None:
                    o.render()
                    o.root_node().render()
        assert z.raw_val() == "3" and z.parent().path() == "b"
        del objs
    """))


def test_objects_collected_together_in_cycles(clean_run):
    # The collector drops the members of a garbage cycle in an order of its
    # own; owners, views and removed subtrees are mixed in such cycles here.
    clean_run(script("""
    for round in range(50):
        r = tree()
        s = L.Section("s")
        s.add_child(r)
        views = [r.find("a/b/z"), r.find("a"), s.find("/a/b"), s.find("/x")]
        removed = [r.remove_child("a/b"), s.remove_child("/a")]
        bag = [r, s, *views, *removed, views, removed]
        bag.append(bag)
        if round % 2:
            bag.reverse()
        del r, s, views, removed, bag
        gc.collect()
    """))


def test_removal_from_constructor_made_nodes(clean_run):
    clean_run(script("""
    s = L.Section("s")
    s.add_child(L.Section("t"))
    s.find("t").add_child(L.Field("f", "1"))
    f = s.find("t/f")
    t = s.remove_child("t")
    assert f.parent() is t and t.parent() is None
    del s
    gc.collect()
    assert f.root_node() is t
    del t
    gc.collect()
    assert f.parent().path() == "t" and f.parent().parent() is None
    # Removing the node a view stands for, then the views below it.
    s = L.Section("s")
    s.add_child(s)
    inner = s.find("s")
    out = s.remove_child("s")
    assert out is inner and out.parent() is None and s.children() == []
    del s, inner
    gc.collect()
    assert out.render() == "[s]\\n[]\\n"
    """))


def test_use_after_removal_and_self_insertion(clean_run):
    clean_run(script("""
    r = tree()
    b = r.find("a/b")
    a = r.remove_child("a")
    b.add_child(a)          # a copy of the removed tree inside itself
    a.add_child(r)          # and of the old tree
    r.add_child(b)
    del a
    gc.collect()
    assert b.find("a/b/z").raw_val() == "3"
    assert b.root_node().find("/x").raw_val() == "1"
    assert r.find("b/a/y").raw_val() == "2"
    assert b.remove_child("a").render().startswith("[a]")
    assert r.remove_child("b").find("z").raw_val() == "3"
    """))


def test_random_edits_and_collections(clean_run):
    # Every live object is rendered and walked after each step; a view that
    # reached a freed node would crash or be reported by the sanitizer.
    clean_run(script("""
    rng = random.Random(7)
    held = [tree() for _ in range(3)]
    done = [0] * 7
    for step in range(3000):
        op = rng.randrange(7)
        done[op] += 1
        o = rng.choice(held)
        kids = o.children()
        if op == 0 and kids:
            held.append(rng.choice(kids))
        elif op == 1:
            o.add_child(rng.choice(held))
        elif op == 2 and kids:
            k = rng.choice(kids)
            if k.path():
                held.append(o.remove_child(k.path()))
        elif op == 3 and len(held) > 2:
            held.pop(rng.randrange(len(held)))
            if rng.random() < 0.3:
                gc.collect()
        elif op == 4:
            held.append(rng.choice([o.parent(), o.root_node(), o.clone()]) or o)
        elif op == 5:
            o.insert_child(rng.randrange(len(kids) + 1), rng.choice([L.Blank(), L.Field("q", "0"), L.Section("a")]))
        elif op == 6 and len(o.render(0, "")) > 4000:
            held.remove(o)
        for h in held:
            h.root_node().render(0, "")
            h.fullpath()
        if len(held) > 40:
            del held[: len(held) - 20]
    assert min(done) > 300, done
    """))


def test_deep_trees_and_long_walks(clean_run):
    # Walking down a million levels creates one view per level; dropping them
    # must not recurse, and the tree must not outlive its last object.
    clean_run(script("""
    r = L.Root()
    n = r
    for _ in range(1000000):
        n.add_child(L.Section("d"))
        n = n.find("d")
    middle = r.find("/".join(["d"] * 1000))
    lower = middle.remove_child("d")
    del r, middle
    gc.collect()
    assert n.root_node() is lower
    assert len(lower.render(0, "")) == 999000 * len("[d]\\n[]\\n")
    del n, lower
    gc.collect()
    # Peeling a deep chain from the top, one removal per level.
    r = L.Root()
    n = r
    for _ in range(100000):
        n.add_child(L.Section("d"))
        n = n.find("d")
    del n
    cur = r
    while cur.children():
        cur = cur.remove_child("d")
    assert cur.render() == "[d]\\n[]\\n"
    """))


def test_views_found_in_large_and_small_subtrees(clean_run):
    # The views inside a removed subtree are found whether the subtree is
    # large and the views few, or the subtree small and the views many.
    clean_run(script("""
    r = L.Root()
    r.add_child(L.Section("wide"))
    wide = r.find("wide")
    for i in range(20000):
        wide.add_child(L.Field(f"f{i}", str(i)))
    last, first = wide.find("f19999"), wide.find("f0")
    others = r.find("wide").children()[100:5000]
    small = r.remove_child("wide/f7")
    del wide
    removed = r.remove_child("wide")
    del removed, r, others
    gc.collect()
    assert last.raw_val() == "19999" and first.parent().find("f19999") is last
    assert small.raw_val() == "7"
    """))


def test_collections_while_removing(clean_run):
    # Removing makes a Python object for the removed node, the one step that
    # could start a collection. Here garbage made just before each removal
    # holds the only views inside the subtree being removed, and finalizers of
    # the same garbage remove and drop parts of that tree.
    clean_run(script("""
    gc.set_threshold(1, 1, 1)

    class Remover:
        def __init__(self, node, path):
            self.node, self.path = node, path

        def __del__(self):
            try:
                self.node.remove_child(self.path)  # and dropped at once
            except L.Error:
                pass

    for round in range(300):
        r = tree()
        path = ("a", "a/b")[round % 2]
        bag = [r.find("a/b/z"), r.find("a/b/c"), r.find("a/y"), r.find("x")]
        bag.append(Remover(r, ("a/b/c", "a/y", "x")[round % 3]))
        bag.append(Remover(r.find("a/b"), "z"))
        bag.append(bag)
        del bag  # garbage now, and no call before the removal
        removed = r.remove_child(path)
        gc.collect()
        assert removed.parent() is None and removed.path() == path.split("/")[-1]
        assert removed.render().startswith("[")
        assert r.find(path) is None
    del r, removed
    gc.collect()
    """))


def test_leak_report_is_on():
    # The subprocess checks above rely on nanobind's exit-time leak report.
    proc = run_python("""
    import ctypes, _lumox as L
    ctypes.pythonapi.Py_IncRef(ctypes.py_object(L.Root()))
    """)
    assert "leaked 1 instances" in proc.stderr
