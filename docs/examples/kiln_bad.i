[kiln]
  name = big_kiln
  shelves = 8
  sael = rope
[]
[schedule]
  ramps = '100 600; 250 1040'
  hold = 1.5
[]
