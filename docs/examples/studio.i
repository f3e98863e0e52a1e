[studio]
  kiln = small_kiln
  room = back
[]
