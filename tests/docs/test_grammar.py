"""The grammar description behind the syntax diagrams agrees with the parser:
every document written from it parses."""

import pytest

import _lumox
import lumox_grammar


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
