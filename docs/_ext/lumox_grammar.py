"""The grammar of the document format, described once.

The same description draws the railroad diagrams of the format guide (as SVG,
at documentation build time) and writes random documents that the tests hand
to the parser: every sentence the diagrams allow must parse. A rule is built
from a few combinators; tokens whose text varies (names, numbers, comments)
carry a handful of sample texts for the generator.
"""

from __future__ import annotations

import random
from collections.abc import Callable
from dataclasses import dataclass, field

import railroad


class Expr:
    def diagram(self) -> railroad.DiagramItem:
        raise NotImplementedError

    def generate(self, gen: Generator, depth: int) -> str:
        raise NotImplementedError


@dataclass
class Lit(Expr):
    """Text written exactly as shown."""

    text: str

    def diagram(self) -> railroad.DiagramItem:
        return railroad.Terminal(self.text)

    def generate(self, gen: Generator, depth: int) -> str:
        return self.text


@dataclass
class Tok(Expr):
    """A token whose text varies, described in the guide's prose; `samples`
    makes a text for it (the generator passes itself for unique names)."""

    name: str
    samples: Callable[[Generator], str]

    def diagram(self) -> railroad.DiagramItem:
        return railroad.NonTerminal(self.name, cls="token")

    def generate(self, gen: Generator, depth: int) -> str:
        return self.samples(gen)


@dataclass
class Ref(Expr):
    """Another rule, drawn as a box that names it."""

    rule: str

    def diagram(self) -> railroad.DiagramItem:
        return railroad.NonTerminal(self.rule, href=f"#rule-{self.rule.replace(' ', '-')}")

    def generate(self, gen: Generator, depth: int) -> str:
        return RULES[self.rule].generate(gen, depth + 1)


@dataclass
class Seq(Expr):
    """Items one after the other; `sep` is the spacing the generator puts
    between them (one space, nothing, or a line end)."""

    items: list[Expr]
    sep: str = " "

    def diagram(self) -> railroad.DiagramItem:
        return railroad.Sequence(*(i.diagram() for i in self.items))

    def generate(self, gen: Generator, depth: int) -> str:
        return self.sep.join(i.generate(gen, depth) for i in self.items)


@dataclass
class Alt(Expr):
    """One of the choices."""

    choices: list[Expr]

    def diagram(self) -> railroad.DiagramItem:
        return railroad.Choice(0, *(c.diagram() for c in self.choices))

    def generate(self, gen: Generator, depth: int) -> str:
        # Deep down, prefer the first choice, which is kept the simplest.
        if depth > gen.max_depth:
            return self.choices[0].generate(gen, depth)
        return gen.rng.choice(self.choices).generate(gen, depth)


@dataclass
class Rep(Expr):
    """`item` repeated: at least `least` times (0 or 1), with `between` drawn
    on the way back and written between two repetitions."""

    item: Expr
    least: int = 0
    between: Expr | None = None
    sep: str = " "
    most: int = 3  # for the generator
    label: str = ""  # drawn on the way back when nothing else is

    def diagram(self) -> railroad.DiagramItem:
        if self.between is not None:
            back = self.between.diagram()
        else:
            back = railroad.Comment(self.label) if self.label else None
        more = railroad.OneOrMore(self.item.diagram(), back)
        return more if self.least else railroad.Optional(more, skip=True)

    def generate(self, gen: Generator, depth: int) -> str:
        count = self.least if depth > gen.max_depth else gen.rng.randint(self.least, self.most)
        parts = [self.item.generate(gen, depth) for _ in range(count)]
        if self.between is not None:
            glue = self.sep + self.between.generate(gen, depth) + self.sep
        else:
            glue = self.sep
        return glue.join(parts)


@dataclass
class Opt(Expr):
    item: Expr

    def diagram(self) -> railroad.DiagramItem:
        return railroad.Optional(self.item.diagram())

    def generate(self, gen: Generator, depth: int) -> str:
        if depth > gen.max_depth or gen.rng.random() < 0.5:
            return ""
        return self.item.generate(gen, depth)


@dataclass
class Generator:
    """Writes random sentences of the grammar. Names are numbered so that no
    two fields of a document share one (a repeated name would be a duplicate
    field, which is a rule about meaning, not about syntax)."""

    rng: random.Random
    max_depth: int = 6
    count: int = field(default=0)

    def unique(self, stem: str) -> str:
        self.count += 1
        return f"{stem}{self.count}"

    def pick(self, *texts: str) -> str:
        return self.rng.choice(texts)

    def document(self) -> str:
        return RULES["document"].generate(self, 0) + "\n"


# ---- the rules -------------------------------------------------------------------

def _name(g: Generator) -> str:
    return g.unique(g.pick("width", "glaze", "kiln/temp", "rack/shelf/slot", "a.b", "x-y", "tile_"))


def _section_path(g: Generator) -> str:
    return g.pick("kiln", "pots/bowl", "./rack", "shelf_2")


def _integer(g: Generator) -> str:
    return g.pick("0", "42", "-7", "+3", "007")


def _float(g: Generator) -> str:
    return g.pick("1.5", "-0.25", ".5", "2.", "6e3", "-1.5E-4")


def _unquoted_text(g: Generator) -> str:
    return g.pick("celadon", "tall_jar", "speckled.glaze", "1.5x", "a/b/c", "x:y", "-", "!mark")


def _array_element(g: Generator) -> str:
    return g.pick("red", "blue", "1x", "up/down", "a,b", "-")


def _word(g: Generator) -> str:
    return g.pick("kiln/temp", "raw", "env", "replace", "HOME", "a")


def _comment(g: Generator) -> str:
    return g.pick("# a comment", "#", "# ends the line: [x] = 'y'")


def _verbatim_text(g: Generator) -> str:
    return g.pick("", "one line", "two\nlines", "keeps 'single' and \"double\" quotes, # and ${x}")


RULES: dict[str, Expr] = {
    "document": Rep(Ref("item"), sep="\n", most=12, label="line end"),
    "item": Alt([
        Ref("field"),
        Ref("section"),
        Ref("include"),
        Tok("comment", _comment),
        Tok("blank line", lambda g: ""),
    ]),
    "section": Seq([
        Seq([Lit("["), Tok("section path", _section_path), Lit("]")], sep=""),
        Rep(Ref("item"), sep="\n", label="line end"),
        Lit("[]"),
    ], sep="\n"),
    "field": Seq([
        Tok("name", _name),
        Alt([Lit("="), Lit(":="), Lit(":override=")]),
        Ref("value"),
    ]),
    "value": Alt([
        Tok("integer", _integer),
        Tok("floating-point number", _float),
        Ref("unquoted string"),
        Ref("array"),
        Ref("triple-quoted string"),
    ]),
    "unquoted string": Alt([
        Tok("unquoted text", _unquoted_text),
        Seq([Opt(Tok("unquoted text", _unquoted_text)), Ref("brace expression"),
             Opt(Tok("unquoted text", _unquoted_text))], sep=""),
    ]),
    "array": Alt([
        Seq([Lit("'"), Opt(Ref("rows")), Lit("'")], sep=""),
        Seq([Lit('"'), Opt(Ref("rows")), Lit('"')], sep=""),
    ]),
    "rows": Rep(Ref("row"), least=1, between=Lit(";")),
    "row": Rep(Ref("element"), least=1, label="spacing"),
    "element": Alt([
        Tok("integer", _integer),
        Tok("floating-point number", _float),
        Tok("array element", _array_element),
        Ref("brace expression"),
    ]),
    "triple-quoted string": Alt([
        Seq([Lit("'''"), Tok("text", _verbatim_text), Lit("'''")], sep=""),
        Seq([Lit('"""'), Tok("text", _verbatim_text), Lit('"""')], sep=""),
    ]),
    "brace expression": Seq([
        Lit("${"),
        Rep(Alt([Tok("word", _word), Ref("brace expression")]), label="spacing"),
        Lit("}"),
    ], sep=""),
    "include": Seq([Lit("!include"), Tok("include path", lambda g: g.pick("part.i", "./part.i"))]),
}

# The file every generated `!include` names, written beside the document by
# the tests.
INCLUDED_TEXT = "included_field = 1\n"

# The rules the guide draws, in its order.
DRAWN = ["document", "item", "section", "field", "value", "unquoted string", "array", "rows",
         "row", "element", "triple-quoted string", "brace expression", "include"]


def svg(rule: str) -> str:
    """The railroad diagram of one rule, as an SVG element."""
    diagram = railroad.Diagram(RULES[rule].diagram(), type="simple")
    parts: list[str] = []
    diagram.writeSvg(parts.append)
    return "".join(parts)


def sentences(seed: int, count: int) -> list[str]:
    """`count` random documents of the grammar, the same for the same seed."""
    gen = Generator(random.Random(seed))
    return [gen.document() for _ in range(count)]
