# Loading plan for the big kiln.
[kiln]
  name   = big_kiln     # the gas one
  shelves = 4
  !include door.i
[]
cone = 6
cone := 9               # raised for the stoneware

[load]
  pots = 'jar bowl'
[]
