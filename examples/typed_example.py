"""A small typed program over the lumox API; `mypy --strict` checks it
against the stubs generated with the module.

    python examples/typed_example.py examples/simulation.i
"""

from __future__ import annotations

import sys
from pathlib import Path

import lumox


def describe(root: lumox.Node) -> list[str]:
    """One line per section below `root`, with the number of fields it holds."""
    lines: list[str] = []
    stack: list[tuple[lumox.Node, int]] = [(root, 0)]
    while stack:
        node, depth = stack.pop()
        kids: list[lumox.Node] = node.children(lumox.NodeType.Section)
        for section in reversed(kids):
            stack.append((section, depth + 1))
        if node.type() is lumox.NodeType.Section:
            fields = len(node.children(lumox.NodeType.Field))
            lines.append(f"{'  ' * (depth - 1)}{node.path()}: {fields} field(s) at {node.file_location()}")
    return lines


def run(path: Path) -> int:
    try:
        root = lumox.parse_file(path, pre=["solver/threads = 4"], post=["executioner/dt := 0.25"])
    except lumox.Error as e:
        messages: list[lumox.ErrorMessage] = getattr(e, "messages", [])
        for m in messages:
            print(f"{m.filename}:{m.line}:{m.column}: {m.message}", file=sys.stderr)
        return 1

    nx: int = root.param_int("mesh/nx")
    dt: float = root.param_float("executioner/dt")
    blocks: list[list[int]] = root.param_list_list_int("mesh/blocks")
    restart: str = root.param_optional_str("executioner/restart", "none")
    print(f"nx={nx} dt={dt} blocks={blocks} restart={restart}")

    mesh = root.find("mesh")
    if isinstance(mesh, lumox.Section):
        mesh.add_child(lumox.Field("nz", "8"))
        mesh.insert_child(0, lumox.Comment("# edited by typed_example"))
        removed: lumox.Node = mesh.remove_child("ymax")
        print(f"removed {removed!r}; nz={mesh.param_int('nz')}")

    field = root.find("outputs/file_base")
    if isinstance(field, lumox.Field):
        field.set_val("plate_checked")

    for line in describe(root):
        print(line)
    print(root.render(0, "    "), end="")
    return 0


if __name__ == "__main__":
    sys.exit(run(Path(sys.argv[1] if len(sys.argv) > 1 else Path(__file__).with_name("simulation.i"))))
