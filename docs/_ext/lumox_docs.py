"""Sphinx directives of the lumox documentation.

``.. lumox-doc::`` shows a document (and the files it includes) together with
the tree the library makes of it, or with the messages it reports. The tree
and the messages are made by the library while the site is built; an example
whose messages differ from those written under its ``:error:`` option, or that
fails without one, fails the build.

``.. railroad:: RULE`` draws one rule of the grammar description
(lumox_grammar) as an SVG railroad diagram.

The package's Pygments lexer (lumox.highlight) colours document text.
"""

from __future__ import annotations

from docutils import nodes
from docutils.parsers.rst import directives
from pygments.token import Error, Text
from sphinx.application import Sphinx
from sphinx.errors import ExtensionError
from sphinx.util import logging
from sphinx.util.docutils import SphinxDirective

from lumox.highlight import LumoxLexer

import lumox_examples
import lumox_grammar

logger = logging.getLogger(__name__)


class SiteLexer(LumoxLexer):  # type: ignore[misc]
    """The package's lexer, with the text it cannot read shown plain: the
    guide shows broken documents on purpose, and Sphinx warns about error
    tokens."""

    def get_tokens_unprocessed(self, text):  # type: ignore[no-untyped-def]
        for index, kind, value in super().get_tokens_unprocessed(text):
            yield index, (Text if kind in Error else kind), value


def _block(text: str, language: str, caption: str) -> nodes.container:
    literal = nodes.literal_block(text, text, language=language)
    cap = nodes.caption(caption, caption)
    box = nodes.container("", cap, literal, classes=["literal-block-wrapper", "lumox-example"])
    box["literal_block"] = True
    return box


class LumoxDoc(SphinxDirective):
    has_content = True
    option_spec = {
        "error": directives.unchanged_required,
        "locations": directives.flag,
    }

    def run(self) -> list[nodes.Node]:
        text = "\n".join(self.content)
        files = lumox_examples.split_files(text)
        outcome = lumox_examples.run(text)
        expected = self.options.get("error")
        problem = None
        if expected is not None:
            want = [line.strip() for line in expected.strip().split("\n")]
            if outcome.ok:
                problem = "the example parses, but the page shows an error"
            elif outcome.messages != want:
                problem = ("the example reports\n  " + "\n  ".join(outcome.messages)
                           + "\nbut the page shows\n  " + "\n  ".join(want))
        elif not outcome.ok:
            problem = "the example fails to parse:\n  " + "\n  ".join(outcome.messages)
        if problem:
            # A warning, so that one build lists every such example; the
            # documentation build turns warnings into a failure.
            logger.warning(problem, location=self.get_location())

        result: list[nodes.Node] = []
        for name, body in files:
            result.append(_block(body.rstrip("\n"), "lumox", name))
        if not outcome.ok:
            result.append(_block("\n".join(outcome.messages), "none", "messages"))
        else:
            assert outcome.root is not None
            tree = lumox_examples.dump(outcome.root, locations="locations" in self.options)
            result.append(_block(tree, "none", "tree"))
        return result


class Railroad(SphinxDirective):
    required_arguments = 1
    final_argument_whitespace = True

    def run(self) -> list[nodes.Node]:
        rule = self.arguments[0]
        if rule not in lumox_grammar.RULES:
            raise ExtensionError(f"{self.env.docname}:{self.lineno}: no grammar rule '{rule}'")
        anchor = "rule-" + rule.replace(" ", "-")
        title = nodes.paragraph("", "", nodes.strong(rule, rule), ids=[anchor])
        html = f'<div class="railroad">{lumox_grammar.svg(rule)}</div>'
        return [title, nodes.raw("", html, format="html")]


def setup(app: Sphinx) -> dict[str, object]:
    app.add_lexer("lumox", SiteLexer)
    app.add_directive("lumox-doc", LumoxDoc)
    app.add_directive("railroad", Railroad)
    app.add_css_file("lumox.css")
    return {"parallel_read_safe": True, "parallel_write_safe": True}
