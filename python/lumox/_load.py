"""`load` and `loads`: a document into plain Python data, or into typed
objects, in one call."""

from __future__ import annotations

import os
from collections.abc import Sequence
from typing import Any, TypeVar, cast, overload

import _lumox_data

from ._typed import plan_of

T = TypeVar("T")

__all__ = ["load", "loads"]


@overload
def load(
    path: str | os.PathLike[str], *, pre: Sequence[str] = (), post: Sequence[str] = (), into: None = None
) -> dict[str, Any]: ...
@overload
def load(path: str | os.PathLike[str], *, pre: Sequence[str] = (), post: Sequence[str] = (), into: type[T]) -> T: ...
def load(
    path: str | os.PathLike[str], *, pre: Sequence[str] = (), post: Sequence[str] = (), into: type[T] | None = None
) -> dict[str, Any] | T:
    """Loads the document at `path` (includes resolved against its directory).

    Without `into`, the result is plain data: a section is a dict, a field its
    text as ``param_str`` reads it (outer quotes removed, brace expressions
    expanded), and a name used more than once at one level the list of its
    values in document order; comments and blank lines are left out.

    With ``into=T`` (a dataclass, a TypedDict, or a pydantic model when pydantic
    is installed), the field types drive the conversion with the rules and
    messages of the ``param_*`` accessors: ``bool``, ``int``, ``float``,
    ``str``, ``list[X]`` (the value's items), ``list[list[X]]`` (its rows),
    nested types for sections, ``list[T]`` for a section given several times,
    ``dict[str, X]`` for a section of any names and ``Any`` for plain data.
    A missing field takes its default, or None when its type is optional.

    `pre` and `post` are lines parsed before and after the document (defaults
    and overrides). Every failure is a ``_lumox.Error`` whose ``messages``
    locate each problem (file:line:column, inside included files too):
    syntax errors, values that do not convert, unknown names (with the
    closest known name), missing fields.

    >>> lumox.load("plate.i")["mesh"]["nx"]
    '40'
    """
    if into is None:
        return _lumox_data.load(path, pre, post)
    return cast(T, _lumox_data.load_typed(path, pre, post, plan_of(into)))


@overload
def loads(text: str, *, pre: Sequence[str] = (), post: Sequence[str] = (), into: None = None) -> dict[str, Any]: ...
@overload
def loads(text: str, *, pre: Sequence[str] = (), post: Sequence[str] = (), into: type[T]) -> T: ...
def loads(
    text: str, *, pre: Sequence[str] = (), post: Sequence[str] = (), into: type[T] | None = None
) -> dict[str, Any] | T:
    """As `load`, for a document given as a string (includes resolved against
    the current directory; messages carry no file name but for included files).

    >>> lumox.loads("[mesh]\\n  nx = 40\\n[]\\n")
    {'mesh': {'nx': '40'}}
    """
    if into is None:
        return _lumox_data.loads(text, pre, post)
    return cast(T, _lumox_data.loads_typed(text, pre, post, plan_of(into)))
