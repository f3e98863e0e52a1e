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
        root = lumox.parse_file(path, pre=["solver/threads = 4"], post=["stepper/dt := 0.25"])
    except lumox.Error as e:
        messages: list[lumox.ErrorMessage] = getattr(e, "messages", [])
        for m in messages:
            print(f"{m.filename}:{m.line}:{m.column}: {m.message}", file=sys.stderr)
        return 1

    nx: int = root.param_int("grid/nx")
    dt: float = root.param_float("stepper/dt")
    benches: list[list[int]] = root.param_list_list_int("grid/benches")
    restart: str = root.param_optional_str("stepper/restart", "none")
    print(f"nx={nx} dt={dt} benches={benches} restart={restart}")

    grid = root.find("grid")
    if isinstance(grid, lumox.Section):
        grid.add_child(lumox.Field("nz", "8"))
        grid.insert_child(0, lumox.Comment("# edited by typed_example"))
        removed: lumox.Node = grid.remove_child("height")
        print(f"removed {removed!r}; nz={grid.param_int('nz')}")

    field = root.find("report/prefix")
    if isinstance(field, lumox.Field):
        field.set_val("day_checked")

    for line in describe(root):
        print(line)
    print(root.render(0, "    "), end="")
    return 0


if __name__ == "__main__":
    sys.exit(run(Path(sys.argv[1] if len(sys.argv) > 1 else Path(__file__).with_name("simulation.i"))))
