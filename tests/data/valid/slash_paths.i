kiln/burner/rate = 12
[kiln]
  name = east
[]
[kiln/burner]
  fuel = gas
[]
[./kiln]
[]
