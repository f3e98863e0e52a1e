"""The grammar description behind the syntax diagrams agrees with the parser
both ways: every document written from it parses, every example of the guide
that parses is a sentence of it, and every example with a syntax or lexical
error is not."""

import re

import pytest

import _lumox
import lumox_examples
import lumox_grammar
from docs_util import blocks, pages

RECOGNIZER = lumox_grammar.recognizer()
EXAMPLES = [b for page in pages() for b in blocks(page, "lumox-doc")]
SYNTAX_MESSAGES = ("syntax error", "unexpected character", "newline in section header")


@pytest.mark.parametrize("seed", range(4))
def test_every_sentence_of_the_description_parses(seed, tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)
    (tmp_path / "part.i").write_text(lumox_grammar.INCLUDED_TEXT)
    failures = []
    for text in lumox_grammar.sentences(seed, 150):
        try:
            _lumox.parse_text(text)
        except _lumox.Error as e:
            failures.append(f"{text!r}\n  -> {e}")
    assert not failures, "\n".join(failures[:5])


def test_the_sentences_use_every_rule_and_token():
    corpus = "".join(lumox_grammar.sentences(0, 200))
    for piece in ["[]", ":=", ":override=", "!include", "'''", '"""', "${", ";", "#", "\n\n",
                  "kiln/temp", "-1.5E-4", '"']:
        assert piece in corpus, piece


def test_every_drawn_rule_exists_and_draws():
    for rule in lumox_grammar.DRAWN:
        assert lumox_grammar.svg(rule).startswith("<svg")
    referenced = {"document"}
    for expr in lumox_grammar.RULES.values():
        referenced |= _refs(expr)
    assert referenced == set(lumox_grammar.RULES)


def _refs(expr):
    if isinstance(expr, lumox_grammar.Ref):
        return {expr.rule}
    found = set()
    for child in vars(expr).values():
        children = child if isinstance(child, list) else [child]
        for c in children:
            if isinstance(c, lumox_grammar.Expr):
                found |= _refs(c)
    return found


def test_generated_sentences_are_recognized():
    for text in lumox_grammar.sentences(7, 100):
        assert RECOGNIZER.fullmatch(text), text


def test_token_samples_fit_their_patterns():
    tokens = {id(t): t for t in _tokens(lumox_grammar.RULES.values())}
    assert len(tokens) >= 10
    for tok in tokens.values():
        for sample in tok.samples:
            if tok.regex != lumox_grammar.NEVER:
                assert re.fullmatch(tok.regex, sample), (tok.name, sample)


@pytest.mark.parametrize("block", EXAMPLES, ids=str)
def test_guide_example_against_the_diagrams(block):
    files = lumox_examples.split_files(block.content)
    errors = block.options.get("error", "")
    if any(m in errors for m in SYNTAX_MESSAGES):
        assert not RECOGNIZER.fullmatch(files[0][1]), "the diagrams allow a document the parser refuses"
    else:
        for name, text in files:
            assert RECOGNIZER.fullmatch(text), f"{name} parses, but the diagrams do not allow it"


def _tokens(exprs):
    for expr in exprs:
        if isinstance(expr, lumox_grammar.Tok):
            yield expr
        for child in vars(expr).values():
            children = child if isinstance(child, list) else [child]
            yield from _tokens(c for c in children if isinstance(c, lumox_grammar.Expr))


# Documents at the edges of the grammar, with the parser's verdict as the
# expected answer of the diagrams.
EDGES = [
    "x = foo#bar\n",
    "x = a${b c}d\n",
    "[ a ]\n[]\n",
    "a:=1\n",
    "x = ''\n",
    'x = "1 2"\n',
    "x = '\n  1\n  2 ;\n 3 '\n",
    "!include  part.i  # c\n",
    "x = 1;\n",
    "x = '''a\n'b'\n'''\n",
    "x = ${}\n",
    "x = foo bar\n",
    "[a b]\n[]\n",
    "x = '1 # 2'\n",
    "x =\n",
    "x = '1;;2'\n",
    "x = '1 2\n",
    "[a]\nx = 1\n",
    "x = a$b\n",
    "x = 'a\"b'\n",
    "!include\n",
    "x = [a]\n",
]


@pytest.mark.parametrize("text", EDGES)
def test_parser_and_diagrams_agree(text, tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)
    (tmp_path / "part.i").write_text(lumox_grammar.INCLUDED_TEXT)
    try:
        _lumox.parse_text(text)
        parses = True
    except _lumox.Error:
        parses = False
    assert bool(RECOGNIZER.fullmatch(text)) == parses
