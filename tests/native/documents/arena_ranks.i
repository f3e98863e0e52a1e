[ranks]
  bronze = 0
  silver = 1200
  gold = 2400
[]
