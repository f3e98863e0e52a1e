"""Loading a document into typed objects in one call.

    python examples/load_example.py examples/simulation.i
"""

from __future__ import annotations

import sys
from dataclasses import dataclass, field
from typing import Any, TypedDict

import lumox


@dataclass
class Mesh:
    dim: int
    nx: int
    ny: int
    xmin: float
    xmax: float
    ymin: float
    ymax: float
    blocks: list[list[int]]


@dataclass
class Material:
    density: float
    specific_heat: float
    conductivity: list[float]


class Executioner(TypedDict):
    type: str
    solver: str
    dt: float
    end_time: float
    tolerances: list[float]


@dataclass
class Simulation:
    mesh: Mesh
    materials: dict[str, Material]
    executioner: Executioner
    initial_conditions: dict[str, float]
    boundary_conditions: dict[str, dict[str, str]]
    variables: dict[str, Any] = field(default_factory=dict)
    outputs: dict[str, str] = field(default_factory=dict)
    restart: str | None = None


def main(path: str) -> int:
    sim = lumox.load(path, into=Simulation)
    steel = sim.materials["steel"]
    print(f"nx={sim.mesh.nx} blocks={sim.mesh.blocks} steel k={steel.conductivity[0]} restart={sim.restart}")
    print(f"end_time={sim.executioner['end_time']} strip={sim.boundary_conditions['heated_strip']['value']}")
    plain = lumox.load(path, pre=["mesh/nz = 8"])
    print(f"plain: mesh/nz={plain['mesh']['nz']!r} file_base={plain['outputs']['file_base']!r}")
    try:
        lumox.load(path, into=Simulation, post=["mesh/nz = 8"])
    except lumox.Error as e:
        print(e)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
