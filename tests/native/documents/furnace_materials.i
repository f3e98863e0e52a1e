[materials]
  [brick]
    conductivity = 1.2
  []
  [steel]
    conductivity = '45.0 45.0 41.5'
  []
[]
