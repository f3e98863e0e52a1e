"""The grammar of the document format, described once.

The same description draws the railroad diagrams of the format guide (as SVG,
at documentation build time), writes random documents that the tests hand to
the parser (every sentence the diagrams allow must parse), and becomes a
regular expression that the tests match the guide's examples against (every
example that parses must be a sentence of the diagrams, and every example with
a syntax error must not). A rule is built from a few combinators; a token
whose text varies (names, numbers, comments) carries the pattern the guide
describes in words and a handful of sample texts for the generator.
"""

from __future__ import annotations

import random
import re
from dataclasses import dataclass, field

import railroad


class Expr:
    def diagram(self) -> railroad.DiagramItem:
        raise NotImplementedError

    def generate(self, gen: Generator, depth: int) -> str:
        raise NotImplementedError

    def pattern(self, depth: int) -> str:
        """A regular expression for the rule, with nested rules unfolded
        `depth` more times."""
        raise NotImplementedError


@dataclass
class Lit(Expr):
    """Text written exactly as shown."""

    text: str

    def diagram(self) -> railroad.DiagramItem:
        return railroad.Terminal(self.text)

    def generate(self, gen: Generator, depth: int) -> str:
        return self.text

    def pattern(self, depth: int) -> str:
        return re.escape(self.text)


@dataclass
class Tok(Expr):
    """A token whose text varies: `regex` is what the guide says of it in
    words, `samples` a few texts of it for the generator. A `unique` token
    gets a number appended to each sample, so that no two fields of a
    generated document share a name (a repeated name is a duplicate field,
    a rule about meaning, not about syntax)."""

    name: str
    regex: str
    samples: tuple[str, ...]
    unique: bool = False

    def diagram(self) -> railroad.DiagramItem:
        return railroad.NonTerminal(self.name, cls="token")

    def generate(self, gen: Generator, depth: int) -> str:
        text = gen.rng.choice(self.samples)
        return gen.unique(text) if self.unique else text

    def pattern(self, depth: int) -> str:
        return f"(?:{self.regex})"


@dataclass
class Ref(Expr):
    """Another rule, drawn as a box that names it."""

    rule: str

    def diagram(self) -> railroad.DiagramItem:
        return railroad.NonTerminal(self.rule, href=f"#rule-{self.rule.replace(' ', '-')}")

    def generate(self, gen: Generator, depth: int) -> str:
        return RULES[self.rule].generate(gen, depth + 1)

    def pattern(self, depth: int) -> str:
        if self.rule in RECURSIVE:
            if depth == 0:
                return NEVER
            depth -= 1
        return RULES[self.rule].pattern(depth)


@dataclass
class Seq(Expr):
    """Items one after the other; `sep` names the spacing between them, as
    the generator writes it (a key of SPACING, which says what the recognizer
    allows there): one space for spaces and tabs, two for any spacing with
    line ends, a line end for the separation of items, nothing for none."""

    items: list[Expr]
    sep: str = " "

    def diagram(self) -> railroad.DiagramItem:
        return railroad.Sequence(*(i.diagram() for i in self.items))

    def generate(self, gen: Generator, depth: int) -> str:
        return self.sep.join(i.generate(gen, depth) for i in self.items)

    def pattern(self, depth: int) -> str:
        # An optional item takes its separator with it, so that leaving it
        # out does not leave two separators in a row.
        glue = SPACING[self.sep]
        text = self.items[0].pattern(depth)
        for item in self.items[1:]:
            if isinstance(item, (Opt, Rep)) and not getattr(item, "least", 0):
                text += f"(?:{glue}{item.required_pattern(depth)})?"
            else:
                text += glue + item.pattern(depth)
        return f"(?:{text})"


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

    def pattern(self, depth: int) -> str:
        return "(?:" + "|".join(c.pattern(depth) for c in self.choices) + ")"


@dataclass
class Rep(Expr):
    """`item` repeated: at least `least` times (0 or 1), with `between` drawn
    on the way back and written between two repetitions, spaced by `sep`."""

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

    def pattern(self, depth: int) -> str:
        more = self.required_pattern(depth)
        return more if self.least else f"(?:{more})?"

    def required_pattern(self, depth: int) -> str:
        """The pattern of at least one repetition."""
        item = self.item.pattern(depth)
        glue = SPACING[self.sep]
        if self.between is not None:
            glue = glue + self.between.pattern(depth) + glue
        return f"(?:{item}(?:{glue}{item})*)"


@dataclass
class Opt(Expr):
    item: Expr

    def diagram(self) -> railroad.DiagramItem:
        return railroad.Optional(self.item.diagram())

    def generate(self, gen: Generator, depth: int) -> str:
        if depth > gen.max_depth or gen.rng.random() < 0.5:
            return ""
        return self.item.generate(gen, depth)

    def pattern(self, depth: int) -> str:
        return f"(?:{self.required_pattern(depth)})?"

    def required_pattern(self, depth: int) -> str:
        return self.item.pattern(depth)


@dataclass
class Generator:
    """Writes random sentences of the grammar."""

    rng: random.Random
    max_depth: int = 6
    count: int = field(default=0)

    def unique(self, stem: str) -> str:
        self.count += 1
        return f"{stem}{self.count}"

    def document(self) -> str:
        return RULES["document"].generate(self, 0) + "\n"


# ---- the rules -------------------------------------------------------------------

# What the generator writes for each kind of separator, and what the
# recognizer allows there. Between the pieces of a line: spaces and tabs.
# Inside quotes: any spacing, line ends included. Between items: line ends,
# with blank lines and comments among them, or a comment right after an item.
SPACING = {
    " ": r"[ \t]*",
    "": "",
    "\n": r"(?:(?:[ \t]*(?:#[^\n]*)?\n)+[ \t]*|[ \t]*(?=#))",
    "  ": r"\s*",
}

NEVER = "(?!)"

# Rules that contain themselves; the recognizer unfolds them a few levels.
RECURSIVE = {"section", "brace expression"}

NAME = Tok("name", r"[A-Za-z0-9_./:<>*+!-]+",
           ("width", "glaze", "kiln/temp", "rack/shelf/slot", "a.b", "x-y", "tile_"), unique=True)
SECTION_PATH = Tok("section path", r"[^\s\[\]]+", ("kiln", "pots/bowl", "./rack", "shelf_2"))
INTEGER = Tok("integer", r"[+-]?[0-9]+", ("0", "42", "-7", "+3", "007"))
FLOAT = Tok("floating-point number",
            r"[+-]?(?:(?:[0-9]+\.[0-9]*|\.[0-9]+)(?:[eE][+-]?[0-9]+)?|[0-9]+[eE][+-]?[0-9]+)",
            ("1.5", "-0.25", ".5", "2.", "6e3", "-1.5E-4"))
UNQUOTED_TEXT = Tok("unquoted text", r"""[^\s"#$'\[\\]+""",
                    ("celadon", "tall_jar", "speckled.glaze", "1.5x", "a/b/c", "x:y", "-", "!mark"))
ELEMENT = Tok("array element", r"""[^\s"#$';\\]+""", ("red", "blue", "1x", "up/down", "a,b", "-"))
WORD = Tok("word", r"(?:[^\s$}]|\$(?!\{))+", ("kiln/temp", "raw", "env", "replace", "HOME", "a"))
COMMENT = Tok("comment", r"#[^\n]*", ("# a comment", "#", "# ends the line: [x] = 'y'"))
VERBATIM_SAMPLES = ("", "one line", "two\nlines", "keeps 'single' and \"double\" quotes, # and ${x}")
INCLUDE_PATH = Tok("include path", r"[^\s#](?:[^\n#]*[^\s#])?", ("part.i", "./part.i"))

RULES: dict[str, Expr] = {
    "document": Rep(Ref("item"), sep="\n", most=12, label="line end"),
    "item": Alt([
        Ref("field"),
        Ref("section"),
        Ref("include"),
        COMMENT,
        # Blank lines are part of the line ends between items for the
        # recognizer.
        Tok("blank line", NEVER, ("",)),
    ]),
    "section": Seq([
        Seq([Lit("["), SECTION_PATH, Lit("]")]),
        Rep(Ref("item"), sep="\n", label="line end"),
        Lit("[]"),
    ], sep="\n"),
    "field": Seq([NAME, Alt([Lit("="), Lit(":="), Lit(":override=")]), Ref("value")]),
    "value": Alt([
        INTEGER,
        FLOAT,
        Ref("unquoted string"),
        Ref("array"),
        Ref("triple-quoted string"),
    ]),
    "unquoted string": Alt([
        UNQUOTED_TEXT,
        Seq([Opt(UNQUOTED_TEXT), Ref("brace expression"), Opt(UNQUOTED_TEXT)], sep=""),
    ]),
    "array": Alt([
        Seq([Lit("'"), Opt(Ref("rows")), Lit("'")], sep="  "),
        Seq([Lit('"'), Opt(Ref("rows")), Lit('"')], sep="  "),
    ]),
    "rows": Rep(Ref("row"), least=1, between=Lit(";"), sep="  "),
    "row": Rep(Ref("element"), least=1, sep="  ", label="spacing"),
    "element": Alt([INTEGER, FLOAT, ELEMENT, Ref("brace expression")]),
    "triple-quoted string": Alt([
        Seq([Lit("\'\'\'"), Tok("text", r"(?:[^']|'(?!''))*", VERBATIM_SAMPLES), Lit("\'\'\'")], sep=""),
        Seq([Lit('"""'), Tok("text", r'(?:[^"]|"(?!""))*', VERBATIM_SAMPLES), Lit('"""')], sep=""),
    ]),
    "brace expression": Seq([
        Lit("${"),
        Rep(Alt([WORD, Ref("brace expression")]), sep="  ", label="spacing"),
        Lit("}"),
    ], sep=""),
    "include": Seq([Lit("!include"), INCLUDE_PATH]),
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


def recognizer(depth: int = 3) -> re.Pattern[str]:
    """Matches the documents the diagrams allow, with sections and brace
    expressions nested at most `depth` deep, and spacing around them."""
    return re.compile(r"\s*" + RULES["document"].pattern(depth) + r"\s*")
