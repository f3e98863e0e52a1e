# Bisque firing
[kiln]
name=small_kiln     # the electric one
      shelves :=3
  ramp = '100 600;
 250 1000'
  [ door ]   seal = rope []
[]
