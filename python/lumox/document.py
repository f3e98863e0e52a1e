"""Lossless documents: read, edit and write a document so that nothing but
the edit changes (comments, spacing, `:=`, includes and quotes stay as they
are), and the formatter that keeps all of them.

    doc = Document.load("plate.i")
    doc.set("mesh/nx", 80)                  # the line keeps its comment
    doc.set("mesh/size", [[1, 2], [3, 4]])  # written as '1 2; 3 4'
    doc.save()                              # atomic: never a half-written file

Reads follow the rules of the `param_*` accessors of `_lumox` and see the
fields of included files; an edit of a field that lives in an included file
is refused with an error naming that file (edit that file's document).
Every failure is raised as `_lumox.Error` with its located `messages`.
"""

from __future__ import annotations

import os
import pathlib
from collections.abc import Sequence
from typing import Union

import _lumox_document

Scalar = Union[str, int, float, bool]
"""A value written as one text: numbers and booleans as the reads parse them."""

FieldValue = Union[Scalar, Sequence[Scalar], Sequence[Sequence[Scalar]]]
"""A scalar, a list (one array row) or a list of lists (a table)."""


def _text(value: Scalar) -> str:
    if isinstance(value, bool):
        return "true" if value else "false"
    if isinstance(value, (int, float)):
        return repr(value)
    if isinstance(value, str):
        return value
    raise TypeError(f"a field value must be str, int, float or bool, not {type(value).__name__}")


def _shape(value: FieldValue) -> tuple[str, object]:
    """('text', str), ('list', [str]) or ('table', [[str]])."""
    if isinstance(value, (str, int, float, bool)):
        return "text", _text(value)
    if isinstance(value, Sequence):
        items = list(value)
        if items and all(isinstance(r, Sequence) and not isinstance(r, str) for r in items):
            return "table", [[_text(e) for e in row] for row in items]  # type: ignore[union-attr]
        return "list", [_text(e) for e in items]  # type: ignore[arg-type]
    raise TypeError(f"a field value must be a scalar, a list or a list of lists, not {type(value).__name__}")


class Document:
    """A document held as its text, edited by path."""

    def __init__(self, native: _lumox_document.Document) -> None:
        self._doc = native

    @classmethod
    def loads(cls, text: str) -> Document:
        """The document of `text` (relative includes resolve against the working directory)."""
        return cls(_lumox_document.Document.loads(text))

    @classmethod
    def load(cls, path: str | os.PathLike[str]) -> Document:
        """The document of the file at `path`."""
        return cls(_lumox_document.Document.load(pathlib.Path(path)))

    def dumps(self) -> str:
        """The text, byte for byte as read and edited."""
        return self._doc.dumps()

    @property
    def includes(self) -> list[pathlib.Path]:
        """The files the include directives name, resolved as the parse does;
        load one as a Document to edit what it holds."""
        return self._doc.includes

    @property
    def file(self) -> pathlib.Path | None:
        """The file the document was loaded from, if any."""
        f = self._doc.file
        return None if str(f) in ("", ".") else f

    def save(self, path: str | os.PathLike[str] | None = None) -> None:
        """Writes the text to `path` (the loaded file by default), atomically."""
        self._doc.save(pathlib.Path(path) if path is not None else None)

    def format(self, indent: str = "  ") -> str:
        """The formatted text (the document itself is not changed)."""
        return self._doc.format(indent)

    def set(self, path: str, value: FieldValue) -> None:
        """Sets the field at `path`, or adds it (and missing sections)."""
        kind, v = _shape(value)
        if kind == "text":
            self._doc.set_text(path, v)  # type: ignore[arg-type]
        elif kind == "list":
            self._doc.set_list(path, v)  # type: ignore[arg-type]
        else:
            self._doc.set_table(path, v)  # type: ignore[arg-type]

    def add_field(self, section_path: str, name: str, value: FieldValue) -> None:
        """Adds `name = value` as the last field of a section ("" for the top level)."""
        kind, v = _shape(value)
        if kind == "text":
            self._doc.add_text(section_path, name, v)  # type: ignore[arg-type]
        elif kind == "list":
            self._doc.add_list(section_path, name, v)  # type: ignore[arg-type]
        else:
            self._doc.add_table(section_path, name, v)  # type: ignore[arg-type]

    def add_section(self, path: str) -> None:
        """Adds an empty section block at `path`."""
        self._doc.add_section(path)

    def remove(self, path: str) -> None:
        """Removes the field or section at `path` with the comment at its line end."""
        self._doc.remove(path)

    def rename(self, path: str, new_name: str) -> None:
        """Renames the field or section at `path`."""
        self._doc.rename(path, new_name)

    # ---- typed reads, with the rules of the param_* accessors ----------------

    def param_bool(self, path: str) -> bool:
        return self._doc.param_bool(path)

    def param_int(self, path: str) -> int:
        return self._doc.param_int(path)

    def param_float(self, path: str) -> float:
        return self._doc.param_float(path)

    def param_str(self, path: str) -> str:
        return self._doc.param_str(path)

    def param_list_bool(self, path: str) -> list[bool]:
        return self._doc.param_list_bool(path)

    def param_list_int(self, path: str) -> list[int]:
        return self._doc.param_list_int(path)

    def param_list_float(self, path: str) -> list[float]:
        return self._doc.param_list_float(path)

    def param_list_str(self, path: str) -> list[str]:
        return self._doc.param_list_str(path)

    def param_list_list_int(self, path: str) -> list[list[int]]:
        return self._doc.param_list_list_int(path)

    def param_list_list_float(self, path: str) -> list[list[float]]:
        return self._doc.param_list_list_float(path)

    def param_list_list_str(self, path: str) -> list[list[str]]:
        return self._doc.param_list_list_str(path)

    def param_optional_bool(self, path: str, default_val: bool) -> bool:
        return self._doc.param_optional_bool(path, default_val)

    def param_optional_int(self, path: str, default_val: int) -> int:
        return self._doc.param_optional_int(path, default_val)

    def param_optional_float(self, path: str, default_val: float) -> float:
        return self._doc.param_optional_float(path, default_val)

    def param_optional_str(self, path: str, default_val: str) -> str:
        return self._doc.param_optional_str(path, default_val)


def format_text(text: str, indent: str = "  ") -> str:
    """The formatted text of the document `text`; `_lumox.Error` when it does not parse."""
    return Document.loads(text).format(indent)
