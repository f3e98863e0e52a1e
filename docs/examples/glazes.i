# Glazes on hand, by name.
[celadon]
  colour = pale_green
  cone = 6
[]
[tenmoku]
  colour = brown
  cone = 10
[]
