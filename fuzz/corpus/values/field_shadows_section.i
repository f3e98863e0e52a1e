q = a
[q]
  p = 5
[]
