# Test tiles for the spring batch.
!include studio.i
studio/room := front

[batch]
  tiles = 12
  kiln = ${studio/kiln}
  owner = ${env LUMOX_POTTER}
[]
