a = 1
# kept

b = 2
[s]
  c = 3
[]
