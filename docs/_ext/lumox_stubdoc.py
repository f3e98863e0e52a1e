"""Reference entries for `_lumox` whose signatures come from its stubs.

The extension module carries no docstrings, so its reference is written in
the documentation, one ``.. lumox-stub:: NAME`` per class, function or member
with the description as content. The signature shown is the one in the stubs
the build generates (build/release/python/_lumox.pyi), so it always matches
the module. When the site is built, every name in the stubs must have been
described somewhere, and every described name must be in the stubs.
"""

from __future__ import annotations

import ast
from dataclasses import dataclass
from pathlib import Path

from docutils.statemachine import StringList
from sphinx.application import Sphinx
from sphinx.errors import ExtensionError
from sphinx.util import logging
from sphinx.util.docutils import SphinxDirective

logger = logging.getLogger(__name__)

STUB = Path(__file__).resolve().parents[2] / "build" / "release" / "python" / "_lumox.pyi"


@dataclass
class Entry:
    kind: str  # class, exception, enum, function, method, property, attribute
    directive: str  # the text after ".. py:xxx:: "
    options: list[str]
    base: str = ""


def _signature(fn: ast.FunctionDef, drop_self: bool) -> str:
    args = fn.args.args[1:] if drop_self else fn.args.args
    defaults = [None] * (len(args) - len(fn.args.defaults)) + list(fn.args.defaults)
    parts = []
    for arg, default in zip(args, defaults):
        text = arg.arg
        if arg.annotation is not None:
            text += f": {ast.unparse(arg.annotation)}"
        if default is not None:
            text += f" = {ast.unparse(default)}"
        parts.append(text)
    ret = f" -> {ast.unparse(fn.returns)}" if fn.returns is not None else ""
    return f"{fn.name}({', '.join(parts)}){ret}"


def read_stub(path: Path) -> dict[str, Entry]:
    tree = ast.parse(path.read_text(encoding="utf-8"))
    entries: dict[str, Entry] = {}
    for node in tree.body:
        if isinstance(node, ast.FunctionDef):
            entries[node.name] = Entry("function", _signature(node, False), [])
        elif isinstance(node, ast.ClassDef):
            bases = [ast.unparse(b) for b in node.bases]
            if "enum.Enum" in bases:
                kind = "enum"
            elif any(b.endswith("Error") for b in bases):
                kind = "exception"
            else:
                kind = "class"
            # A class is shown with its constructor's arguments; its base is
            # named in the first line of its description.
            init = next((m for m in node.body if isinstance(m, ast.FunctionDef) and m.name == "__init__"), None)
            shown = _signature(init, True).removeprefix("__init__").split(" -> ")[0] if init else ""
            base = [b for b in bases if b != "enum.Enum"]
            entries[node.name] = Entry(kind, node.name + shown, [], base[0] if base else "")
            for member in node.body:
                if isinstance(member, ast.FunctionDef) and member.name == "__init__":
                    continue
                if isinstance(member, ast.FunctionDef):
                    name = f"{node.name}.{member.name}"
                    decorators = [ast.unparse(d) for d in member.decorator_list]
                    if "property" in decorators:
                        ret = ast.unparse(member.returns) if member.returns else ""
                        entries[name] = Entry("property", name, [f":type: {ret}"] if ret else [])
                    else:
                        entries[name] = Entry("method", f"{node.name}.{_signature(member, True)}", [])
                elif isinstance(member, ast.Assign) and kind == "enum":
                    target = member.targets[0]
                    assert isinstance(target, ast.Name)
                    entries[f"{node.name}.{target.id}"] = Entry(
                        "attribute", f"{node.name}.{target.id}", [f":value: {ast.unparse(member.value)}"])
    return entries


_DIRECTIVE = {"class": "class", "exception": "exception", "enum": "class", "function": "function",
              "method": "method", "property": "property", "attribute": "attribute"}


class LumoxStub(SphinxDirective):
    required_arguments = 1
    has_content = True

    def run(self):
        entries = self.env.app.lumox_stub_entries
        name = self.arguments[0]
        if name not in entries:
            raise ExtensionError(f"{self.env.docname}:{self.lineno}: '{name}' is not in {STUB.name}")
        described = getattr(self.env, "lumox_stub_described", {})
        self.env.lumox_stub_described = described
        described.setdefault(self.env.docname, set()).add(name)
        entry = entries[name]
        lines = [f".. py:{_DIRECTIVE[entry.kind]}:: {entry.directive}"]
        lines += [f"   {o}" for o in entry.options]
        lines.append("")
        if entry.base:
            lines += [f"   Derives from :py:class:`{entry.base}`.", ""]
        lines += [f"   {line}" if line else "" for line in self.content]
        return self.parse_text_to_nodes("\n".join(lines))


def _purge(app: Sphinx, env, docname: str) -> None:
    getattr(env, "lumox_stub_described", {}).pop(docname, None)


def _check_all_described(app: Sphinx, env) -> None:
    described = set().union(*getattr(env, "lumox_stub_described", {}).values())
    missing = sorted(set(app.lumox_stub_entries) - described)
    # Text forms need no words of their own.
    missing = [m for m in missing if not m.endswith(("__repr__", "__str__"))]
    if missing:
        logger.warning("the _lumox reference does not describe: " + ", ".join(missing))


def setup(app: Sphinx) -> dict[str, object]:
    if not STUB.exists():
        raise ExtensionError(f"{STUB} is missing: build the module first (scripts/dev main)")
    app.lumox_stub_entries = read_stub(STUB)
    app.add_directive("lumox-stub", LumoxStub)
    app.connect("env-purge-doc", _purge)
    app.connect("env-check-consistency", _check_all_described)
    return {"parallel_read_safe": False, "parallel_write_safe": True}
