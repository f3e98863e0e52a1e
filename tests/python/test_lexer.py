"""Syntax highlighting: the Pygments lexer and the TextMate grammar of editors/.

Both are run over every valid document of the repository's corpora (no error
token, no illegal scope) and over a table of snippets that names the token
kind or scope of each construct. The TextMate grammar is run by a small
engine below that follows the editors' rules (earliest match wins, the end
pattern before the rule's own patterns on a tie, captures, includes); its
patterns are written in the part of the regex syntax where Oniguruma and
Python agree, which the compile test checks.
"""

from __future__ import annotations

import json
import re
from pathlib import Path

import pytest
from pygments.lexers import get_lexer_by_name
from pygments.util import ClassNotFound
from pygments.token import Comment, Error, Name, Number, Operator, Punctuation, String

import _lumox
from lumox.highlight import LumoxLexer
from lumox.syntax import tokens

ROOT = Path(__file__).resolve().parents[2]
GRAMMAR = ROOT / "editors" / "vscode" / "syntaxes" / "lumox.tmLanguage.json"


def corpus() -> list[Path]:
    files = sorted(ROOT.glob("examples/**/*.i")) + sorted(ROOT.glob("fuzz/corpus/*/*.i"))
    files += sorted(ROOT.glob("tests/**/*.i"))
    return files


def valid(text: str) -> bool:
    """The document parses, leaving aside includes that cannot be found
    from here (they say nothing about its tokens)."""
    try:
        _lumox.parse_text(text)
    except _lumox.Error as e:
        return all(m.message.startswith("cannot open include file") for m in e.messages)
    return True


def valid_corpus() -> list[tuple[Path, str]]:
    out = []
    for path in corpus():
        try:
            text = path.read_bytes().decode("utf-8")
        except UnicodeDecodeError:
            continue
        if valid(text):
            out.append((path, text))
    return out


VALID = valid_corpus()


def test_corpus_is_there():
    assert len(VALID) >= 20


# ---- the scanner and the Pygments lexer ------------------------------------------


@pytest.mark.parametrize("path,text", VALID, ids=[str(p.relative_to(ROOT)) for p, _ in VALID])
def test_valid_documents_have_no_error_tokens(path, text):
    lexer = LumoxLexer(stripnl=False, ensurenl=False)
    out = list(lexer.get_tokens_unprocessed(text))
    assert [t for t in out if t[1] is Error] == []
    assert "".join(v for _, _, v in out) == text


@pytest.mark.parametrize(
    "text",
    ["", "a = ${", "x = '1 2", "x = '''open", "[a\n", "a = ${x$}\n", "?\xe9\n", "!include\n", "x = \"\"\"\"\n"],
)
def test_tokens_cover_any_input(text):
    toks = list(tokens(text))
    assert "".join(t.text for t in toks) == text
    assert all(a.end == b.start for a, b in zip(toks, toks[1:]))


LEXER_CASES = [
    # document, token text, its Pygments type (first token with that text)
    ("[mesh]\n[]\n", "[", Punctuation),
    ("[mesh]\n[]\n", "mesh", Name.Namespace),
    ("[mesh]\n[]\n", "]", Punctuation),
    ("[mesh]\n[]\n", "[]", Punctuation),
    ("[a/b]\n[]\n", "a/b", Name.Namespace),
    ("a/b/x = 1\n", "a/b/x", Name.Attribute),
    ("x = 1\n", "=", Operator),
    ("x := 1\n", ":=", Operator),
    ("x :override= 1\n", ":override=", Operator),
    ("a:=1\n", "a:", Name.Attribute),
    ("x = 12\n", "12", Number.Integer),
    ("x = -2.5e-3\n", "-2.5e-3", Number.Float),
    ("x = 1.5x\n", "1.5x", String),
    ("x = hello\n", "hello", String),
    ("x = '1 2; 3 4'\n", "'", String.Delimiter),
    ("x = '1 2; 3 4'\n", ";", Punctuation),
    ("x = '1 2; 3 4'\n", "4", Number.Integer),
    ("x = 'left bottom'\n", "bottom", String),
    ('x = "a b"\n', '"', String.Delimiter),
    ("x = '''one\ntwo'''\n", "'''", String.Delimiter),
    ("x = '''one\ntwo'''\n", "one\ntwo", String.Heredoc),
    ('x = """q"""\n', "q", String.Heredoc),
    ("x = ${a/b}\n", "${", String.Interpol),
    ("x = ${a/b}\n", "a/b", Name.Variable),
    ("x = ${a/b}\n", "}", String.Interpol),
    ("x = ${env HOME}\n", "env", Name.Builtin),
    ("x = ${env HOME}\n", "HOME", String.Interpol),
    ("x = ${raw a b}\n", "raw", Name.Builtin),
    ("x = ${replace s/p}\n", "replace", Name.Builtin),
    ("x = ${replace s/p}\n", "s/p", Name.Variable),
    ("x = pre${a}post\n", "post", String),
    ("x = '${a} 2'\n", "a", Name.Variable),
    ("x = ${raw ${b} c}\n", "b", Name.Variable),
    ("# note\n", "# note", Comment.Single),
    ("x = 1 # note\n", "# note", Comment.Single),
    ("!include  sub/a b.i  # c\n", "!include", Comment.Preproc),
    ("!include  sub/a b.i  # c\n", "sub/a b.i", Comment.PreprocFile),
    ("!include/a.i = 1\n", "!include/a.i", Name.Attribute),
    ("x = 1 ?\n", "?", Error),
    ("x = a$b\n", "$", Error),
]


@pytest.mark.parametrize("text,token,expected", LEXER_CASES)
def test_lexer_marks_each_token_kind(text, token, expected):
    lexer = LumoxLexer(stripnl=False)
    types = [t for t, v in lexer.get_tokens(text) if v == token]
    assert types, f"no token {token!r} in {list(lexer.get_tokens(text))}"
    assert types[0] is expected


def test_lexer_is_registered_with_pygments():
    # The package's entry point names the lexer; installed, Pygments finds it
    # by its alias.
    import importlib
    import tomllib

    project = tomllib.loads((ROOT / "pyproject.toml").read_text(encoding="utf-8"))
    target = project["project"]["entry-points"]["pygments.lexers"]["lumox"]
    module, _, name = target.partition(":")
    assert getattr(importlib.import_module(module), name) is LumoxLexer
    assert "lumox" in LumoxLexer.aliases
    assert LumoxLexer.analyse_text("[a]\n  x = 1\n[]\n") > 0
    assert LumoxLexer.analyse_text("%module example\n") == 0
    try:
        assert type(get_lexer_by_name("lumox")) is LumoxLexer
    except ClassNotFound:
        pass  # run from the source tree, without the package installed


# ---- the TextMate grammar ----------------------------------------------------------


def load_grammar() -> dict:
    return json.loads(GRAMMAR.read_text(encoding="utf-8"))


def all_rules(grammar: dict):
    def walk(rule):
        yield rule
        for key in ("patterns",):
            for r in rule.get(key, []):
                yield from walk(r)
        for key in ("captures", "beginCaptures", "endCaptures"):
            for r in rule.get(key, {}).values():
                yield from walk(r)

    yield from walk(grammar)
    for rule in grammar["repository"].values():
        yield from walk(rule)


def test_grammar_is_valid_and_its_patterns_compile():
    grammar = load_grammar()
    assert grammar["scopeName"] == "source.lumox"
    manifest = json.loads((GRAMMAR.parents[1] / "package.json").read_text(encoding="utf-8"))
    assert manifest["contributes"]["grammars"][0]["path"] == "./syntaxes/lumox.tmLanguage.json"
    json.loads((GRAMMAR.parents[1] / "language-configuration.json").read_text(encoding="utf-8"))
    count = 0
    for rule in all_rules(grammar):
        for key in ("match", "begin", "end"):
            if key in rule:
                re.compile(rule[key])
                count += 1
        for inc in [r["include"] for r in rule.get("patterns", []) if "include" in r]:
            assert inc.startswith("#") and inc[1:] in grammar["repository"], inc
    assert count > 20


class TextMate:
    """Enough of a TextMate engine to run our grammar: match and
    begin/end rules, includes of the repository, captures (with patterns),
    name and contentName. Returns the scopes of every character."""

    def __init__(self, grammar: dict) -> None:
        self.g = grammar
        self.cache: dict[str, re.Pattern] = {}

    def rx(self, s: str) -> re.Pattern:
        if s not in self.cache:
            self.cache[s] = re.compile(s)
        return self.cache[s]

    def flat(self, patterns: list[dict]) -> list[dict]:
        out = []
        for p in patterns:
            if "include" in p:
                target = self.g["repository"][p["include"][1:]]
                out += self.flat(target["patterns"]) if "match" not in target and "begin" not in target else [target]
            else:
                out.append(p)
        return out

    def run(self, text: str) -> list[list[str]]:
        scopes: list[list[str]] = [[] for _ in text]
        stack = [({"patterns": self.g["patterns"]}, ["source.lumox"], None)]
        offset = 0
        for line in text.splitlines(keepends=True):
            pos = 0
            guard = 0
            while pos <= len(line) and guard < 10 * len(line) + 10:
                guard += 1
                rule, base, end_rx = stack[-1]
                content = base + ([rule["contentName"]] if "contentName" in rule else [])
                best = None
                if end_rx is not None:
                    m = end_rx.search(line, pos)
                    if m:
                        best = (m.start(), 0, "end", rule, m)
                for i, p in enumerate(self.flat(rule.get("patterns", []))):
                    m = self.rx(p.get("match", p.get("begin"))).search(line, pos)
                    if m and (best is None or m.start() < best[0]):
                        best = (m.start(), i + 1, "rule", p, m)
                if best is None or pos == len(line):
                    self.paint(scopes, offset, pos, len(line), content)
                    break
                start, _, what, p, m = best
                self.paint(scopes, offset, pos, start, content)
                if what == "end":
                    self.paint(scopes, offset, m.start(), m.end(), base)
                    self.captures(scopes, offset, m, rule.get("endCaptures", {}), base)
                    stack.pop()
                elif "match" in p:
                    here = content + ([p["name"]] if "name" in p else [])
                    self.paint(scopes, offset, m.start(), m.end(), here)
                    self.captures(scopes, offset, m, p.get("captures", {}), here)
                    if m.end() == m.start():
                        self.paint(scopes, offset, start, start + 1, content)
                        pos = start + 1
                        continue
                else:
                    here = content + ([p["name"]] if "name" in p else [])
                    self.paint(scopes, offset, m.start(), m.end(), here)
                    self.captures(scopes, offset, m, p.get("beginCaptures", {}), here)
                    stack.append((p, here, self.rx(p["end"])))
                pos = m.end()
            offset += len(line)
        return scopes

    def paint(self, scopes, offset, a, b, names):
        for i in range(offset + a, min(offset + b, len(scopes))):
            scopes[i] = list(names)

    def captures(self, scopes, offset, m, caps, base):
        for key, cap in caps.items():
            g = int(key)
            if m.start(g) < 0:
                continue
            here = base + ([cap["name"]] if "name" in cap else [])
            self.paint(scopes, offset, m.start(g), m.end(g), here)
            for p in self.flat(cap.get("patterns", [])):
                for sub in self.rx(p["match"]).finditer(m.string, m.start(g), m.end(g)):
                    self.paint(scopes, offset, sub.start(), sub.end(), here + [p["name"]])


@pytest.fixture(scope="module")
def textmate():
    return TextMate(load_grammar())


def test_grammar_has_no_illegal_scope_on_valid_documents(textmate):
    for path, text in VALID:
        scopes = textmate.run(text)
        bad = [i for i, s in enumerate(scopes) if any(n.startswith("invalid") for n in s)]
        assert not bad, f"{path}: illegal at {text[bad[0]:bad[0] + 20]!r}"


GRAMMAR_CASES = [
    ("[mesh]\n[]\n", "mesh", "entity.name.section.lumox"),
    ("[mesh]\n[]\n", "[", "punctuation.definition.section.begin.lumox"),
    ("[mesh]\n[]\n", "[]", "keyword.control.section-end.lumox"),
    ("[a/b]\n[]\n", "/", "punctuation.separator.path.lumox"),
    ("a/b/x = 1\n", "a", "variable.other.property.lumox"),
    ("a/b/x = 1\n", "/", "punctuation.separator.path.lumox"),
    ("x = 1\n", "=", "keyword.operator.assignment.lumox"),
    ("x := 1\n", ":=", "keyword.operator.assignment.lumox"),
    ("x :override= 1\n", ":override=", "keyword.operator.assignment.lumox"),
    ("x = -2.5e-3\n", "-2.5e-3", "constant.numeric.lumox"),
    ("x = 1.5x\n", "1.5x", "string.unquoted.lumox"),
    ("x = hello\n", "hello", "string.unquoted.lumox"),
    ("x = '1 2; 3 4'\n", ";", "punctuation.separator.row.lumox"),
    ("x = '1 2; 3 4'\n", "3", "constant.numeric.lumox"),
    ("x = 'left bottom'\n", "bottom", "string.unquoted.element.lumox"),
    ("x = '1 2;\n  3 4'\ny = 1\n", "4", "constant.numeric.lumox"),
    ('x = "a b"\n', "b", "meta.array.lumox"),
    ("x = '''one\n# two\n'''\n", "# two", "string.quoted.triple.lumox"),
    ('x = """q"""\n', "q", "string.quoted.triple.lumox"),
    ("x = ${a/b}\n", "${", "punctuation.definition.template-expression.begin.lumox"),
    ("x = ${a/b}\n", "a", "variable.other.reference.lumox"),
    ("x = ${env HOME}\n", "env", "support.function.builtin.lumox"),
    ("x = ${env HOME}\n", "HOME", "string.unquoted.argument.lumox"),
    ("x = ${raw a ${b}}\n", "b", "variable.other.reference.lumox"),
    ("x = ${replace s/p}\n", "replace", "support.function.builtin.lumox"),
    ("x = ${replace s/p}\n", "s", "variable.other.reference.lumox"),
    ("x = pre${a}post\n", "post", "string.unquoted.lumox"),
    ("x = '${a} 2'\n", "a", "variable.other.reference.lumox"),
    ("# note\n", "# note", "comment.line.number-sign.lumox"),
    ("x = 1 # note\n", "# note", "comment.line.number-sign.lumox"),
    ("!include  sub/a b.i  # c\n", "!include", "keyword.control.import.lumox"),
    ("!include  sub/a b.i  # c\n", "sub/a b.i", "string.unquoted.include-path.lumox"),
    ("!include  sub/a b.i  # c\n", "# c", "comment.line.number-sign.lumox"),
    ("x = 1 ?\n", "?", "invalid.illegal.lumox"),
    ("x = 1 y = b\n", "y", "variable.other.property.lumox"),
    ("x = ${a b} c = d\n", "c", "variable.other.property.lumox"),
]


@pytest.mark.parametrize("text,piece,scope", GRAMMAR_CASES)
def test_grammar_scopes_each_token_kind(textmate, text, piece, scope):
    scopes = textmate.run(text)
    at = text.index(piece) if piece != "[" else text.index("[")
    for i in range(at, at + len(piece)):
        assert scope in scopes[i], f"{text[i]!r} at {i}: {scopes[i]}"
