"""Syntax highlighting of lumox documents for Pygments.

Installed as the Pygments lexer `lumox` (`pygmentize -l lumox FILE`), through
the `pygments.lexers` entry point of the package. The tokens come from
`lumox.syntax`, which reads a document the way the parser does, so a document
that parses never shows an error token.
"""

from __future__ import annotations

import re
from collections.abc import Iterator

from pygments.lexer import Lexer  # type: ignore[import-untyped]
from pygments.token import (  # type: ignore[import-untyped]
    Comment,
    Error,
    Name,
    Number,
    Operator,
    Punctuation,
    String,
    Whitespace,
    _TokenType,
)

from lumox.syntax import Kind, tokens

__all__ = ["LumoxLexer"]

TOKEN_TYPES: dict[Kind, _TokenType] = {
    Kind.SPACE: Whitespace,
    Kind.NEWLINE: Whitespace,
    Kind.COMMENT: Comment.Single,
    Kind.INCLUDE: Comment.Preproc,
    Kind.INCLUDE_PATH: Comment.PreprocFile,
    Kind.SECTION_OPEN: Punctuation,
    Kind.SECTION_PATH: Name.Namespace,
    Kind.SECTION_CLOSE: Punctuation,
    Kind.SECTION_END: Punctuation,
    Kind.FIELD_NAME: Name.Attribute,
    Kind.ASSIGN: Operator,
    Kind.OVERRIDE: Operator,
    Kind.NUMBER: Number,
    Kind.STRING: String,
    Kind.ARRAY_QUOTE: String.Delimiter,
    Kind.ROW_SEPARATOR: Punctuation,
    Kind.ELEMENT: String,
    Kind.VERBATIM_QUOTE: String.Delimiter,
    Kind.VERBATIM: String.Heredoc,
    Kind.BRACE_OPEN: String.Interpol,
    Kind.BRACE_CLOSE: String.Interpol,
    Kind.BRACE_COMMAND: Name.Builtin,
    Kind.BRACE_PATH: Name.Variable,
    Kind.BRACE_ARGUMENT: String.Interpol,
    Kind.ERROR: Error,
}

_INTEGER = re.compile(r"[+-]?[0-9]+")
_HEADER = re.compile(r"^[ \t]*\[[^\]\n]+\][ \t]*(#.*)?$", re.MULTILINE)
_END = re.compile(r"^[ \t]*\[\][ \t]*(#.*)?$", re.MULTILINE)


class LumoxLexer(Lexer):  # type: ignore[misc]
    """Sections `[name]` … `[]`, fields `name = value` and `name := value`,
    arrays, triple-quoted strings, brace expressions, comments and
    `!include`."""

    name = "lumox"
    aliases = ["lumox"]
    filenames = ["*.i"]
    mimetypes = ["text/x-lumox"]
    url = "https://pypi.org/project/lumox/"

    def get_tokens_unprocessed(self, text: str) -> Iterator[tuple[int, _TokenType, str]]:
        for token in tokens(text):
            kind = TOKEN_TYPES[token.kind]
            if token.kind is Kind.NUMBER:
                kind = Number.Integer if _INTEGER.fullmatch(token.text) else Number.Float
            yield token.start, kind, token.text

    @staticmethod
    def analyse_text(text: str) -> float:
        # Other formats use `.i` too: claim a file only when it has both a
        # section header and a section end on lines of their own.
        if _HEADER.search(text) and _END.search(text):
            return 0.3
        return 0.0
