[pump]
  speed = 10
  speed := 20
  head = 4
[]
[pump]
  head := 5
[]
pump/speed := 30
count = 1
count :override= 2
