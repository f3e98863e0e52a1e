"""Plans for typed loading: what the native converter needs to know of a
target type (dataclass, TypedDict or pydantic model), compiled once per type.

A plan is one of (the native side reads exactly these forms):

- ``0`` str, ``1`` bool, ``2`` int, ``3`` float, ``8`` any (plain data);
- ``(4, scalar)`` a list of the value's items, ``(5, scalar)`` a table of its rows;
- ``(7, plan)`` every occurrence of a name (repeated sections) as a list;
- ``(9, plan)`` a section whose members may have any names, as a dict;
- ``[6, class name, factory, members]`` a section built as ``factory(**members)``,
  with members ``(document name, keyword, plan, when missing)`` where when
  missing is 0 (an error), 1 (left out, the type has a default) or 2 (None).
  Keywords are interned: a call matches them to the parameter names by
  identity first, and compares texts only when that fails.
"""

from __future__ import annotations

import dataclasses
import sys
import types
import typing
from collections.abc import Callable, Mapping, Sequence
from typing import Any, Union

import _lumox_data

SCALARS: dict[object, int] = {str: 0, bool: 1, int: 2, float: 3}
ANY = 8
MISSING_IS_ERROR, MISSING_LEAVES_OUT, MISSING_IS_NONE = 0, 1, 2

Plan = object

# Compiled plans by target type (they keep their types alive).
_plans: dict[object, _lumox_data.TypePlan] = {}


class FieldErrors(Exception):
    """Raised by a factory whose validation failed: ``lumox_field_errors``
    lists (document name or None, message), placed at the named member."""

    def __init__(self, errors: list[tuple[str | None, str]]) -> None:
        super().__init__(errors)
        self.lumox_field_errors = errors


def plan_of(tp: object) -> _lumox_data.TypePlan:
    """The compiled plan for loading a document into `tp`; TypeError for a
    type that cannot be loaded, naming the annotation and where it was met."""
    compiled = _plans.get(tp)
    if compiled is None:
        plan = _Compiler().value(tp, "the target type")
        if not (isinstance(plan, list) or plan == ANY or (isinstance(plan, tuple) and plan[0] == 9)):
            raise TypeError(
                f"lumox cannot load a document into {tp!r}: expected a dataclass, a TypedDict, a pydantic model "
                "or a dict"
            )
        compiled = _plans[tp] = _lumox_data.TypePlan(plan)
    return compiled


def _optional(tp: object) -> tuple[object, bool]:
    """`X` and whether `tp` is `X | None` (or Optional[X])."""
    origin = typing.get_origin(tp)
    if origin is Union or origin is types.UnionType:
        args = [a for a in typing.get_args(tp) if a is not type(None)]
        if len(args) == 1 and len(typing.get_args(tp)) == 2:
            return args[0], True
    return tp, False


def _pydantic_model(tp: object) -> bool:
    pydantic = sys.modules.get("pydantic")
    return pydantic is not None and isinstance(tp, type) and issubclass(tp, pydantic.BaseModel)


def _is_section_type(tp: object) -> bool:
    return (isinstance(tp, type) and dataclasses.is_dataclass(tp)) or typing.is_typeddict(tp) or _pydantic_model(tp)


class _Compiler:
    def __init__(self) -> None:
        self.memo: dict[object, list[object]] = {}

    def section(self, tp: object, where: str) -> list[object]:
        if tp in self.memo:
            return self.memo[tp]
        if not _is_section_type(tp):
            raise TypeError(f"lumox cannot load into {tp!r} ({where}): expected a dataclass, a TypedDict or a pydantic model")
        plan: list[object] = [6, getattr(tp, "__name__", repr(tp)), None, ()]
        self.memo[tp] = plan
        members: list[tuple[str, str, Plan, int]] = []
        factory: Callable[..., object]
        if _pydantic_model(tp):
            factory = self._pydantic(tp, members)
        elif typing.is_typeddict(tp):
            factory = dict
            required: frozenset[str] = getattr(tp, "__required_keys__", frozenset())
            for name, hint in typing.get_type_hints(tp, include_extras=True).items():
                # With postponed annotations the class cannot see NotRequired
                # and Required itself: the hints can.
                wrapper = typing.get_origin(hint)
                if wrapper is typing.NotRequired or wrapper is typing.Required:
                    is_required = wrapper is typing.Required
                    hint = typing.get_args(hint)[0]
                else:
                    is_required = name in required
                inner, optional = _optional(hint)
                missing = MISSING_LEAVES_OUT if not is_required else MISSING_IS_NONE if optional else MISSING_IS_ERROR
                members.append((name, sys.intern(name), self.value(inner, f"key '{name}' of {plan[1]}"), missing))
        else:
            assert isinstance(tp, type)
            factory = tp
            hints = typing.get_type_hints(tp)
            for f in dataclasses.fields(tp):
                if not f.init:
                    continue
                inner, optional = _optional(hints[f.name])
                has_default = f.default is not dataclasses.MISSING or f.default_factory is not dataclasses.MISSING
                missing = MISSING_LEAVES_OUT if has_default else MISSING_IS_NONE if optional else MISSING_IS_ERROR
                members.append((f.name, sys.intern(f.name), self.value(inner, f"field '{f.name}' of {plan[1]}"), missing))
        plan[2] = factory
        plan[3] = tuple(members)
        return plan

    def _pydantic(self, tp: Any, members: list[tuple[str, str, Plan, int]]) -> Callable[..., object]:
        import pydantic

        for name, info in tp.model_fields.items():
            key = info.alias or name
            inner, optional = _optional(info.annotation)
            missing = MISSING_LEAVES_OUT if not info.is_required() else MISSING_IS_NONE if optional else MISSING_IS_ERROR
            members.append((key, sys.intern(key), self.value(inner, f"field '{name}' of {tp.__name__}"), missing))

        def build(**values: object) -> object:
            try:
                return tp.model_validate(values)
            except pydantic.ValidationError as e:
                errors: list[tuple[str | None, str]] = []
                for err in e.errors():
                    loc = err.get("loc", ())
                    head = str(loc[0]) if loc else None
                    rest = "".join(f"[{p}]" if isinstance(p, int) else f".{p}" for p in loc[1:])
                    label = f"{head}{rest}: " if head is not None else ""
                    errors.append((head, f"{label}{err['msg']} ({tp.__name__})"))
                raise FieldErrors(errors) from None

        return build

    def value(self, tp: object, where: str) -> Plan:
        if tp in SCALARS:
            return SCALARS[tp]
        if tp is Any or tp is object:
            return ANY
        origin = typing.get_origin(tp)
        args = typing.get_args(tp)
        if origin in (list, Sequence) and len(args) == 1:
            item = args[0]
            if item in SCALARS:
                return (4, SCALARS[item])
            if typing.get_origin(item) in (list, Sequence) and typing.get_args(item)[0] in SCALARS:
                return (5, SCALARS[typing.get_args(item)[0]])
            return (7, self.value(item, where))
        if tp is dict or tp is Mapping:
            return ANY
        if origin in (dict, Mapping) and len(args) == 2 and args[0] is str:
            return (9, self.value(args[1], where))
        if _is_section_type(tp):
            return self.section(tp, where)
        raise TypeError(f"lumox cannot load into {tp!r} ({where})")
