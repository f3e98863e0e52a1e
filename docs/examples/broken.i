[kiln]
  name = small kiln
  shelves = 3
[]
