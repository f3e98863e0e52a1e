# a furnace model

[furnace]
  walls = 3
  [lining]
    depth = 0.25
    kind = brick
  []
[]
