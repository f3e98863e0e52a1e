"""Loading a document into typed objects in one call.

    python examples/load_example.py examples/simulation.i
"""

from __future__ import annotations

import sys
from dataclasses import dataclass, field
from typing import Any, TypedDict

import lumox


@dataclass
class Grid:
    dim: int
    nx: int
    ny: int
    width: float
    depth: float
    height: float
    benches: list[list[int]]


@dataclass
class Zone:
    setpoint: float
    humidity: float
    lamps: list[float]


class Stepper(TypedDict):
    scheme: str
    solver: str
    dt: float
    end_time: float
    tolerances: list[float]


@dataclass
class Greenhouse:
    grid: Grid
    zones: dict[str, Zone]
    stepper: Stepper
    ambient: dict[str, float]
    vents: dict[str, dict[str, str]]
    air: dict[str, Any] = field(default_factory=dict)
    report: dict[str, str] = field(default_factory=dict)
    restart: str | None = None


def main(path: str) -> int:
    house = lumox.load(path, into=Greenhouse)
    tomatoes = house.zones["tomatoes"]
    print(f"nx={house.grid.nx} benches={house.grid.benches} tomatoes lamp={tomatoes.lamps[0]} restart={house.restart}")
    print(f"end_time={house.stepper['end_time']} gable={house.vents['gable']['outside_air']}")
    plain = lumox.load(path, pre=["grid/nz = 8"])
    print(f"plain: grid/nz={plain['grid']['nz']!r} prefix={plain['report']['prefix']!r}")
    try:
        lumox.load(path, into=Greenhouse, post=["grid/nz = 8"])
    except lumox.Error as e:
        print(e)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
