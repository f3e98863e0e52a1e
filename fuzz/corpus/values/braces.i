p = ${env HOME}
q = a${raw x ${p}}b
r = ${replace s/p}
[s]
p = 5
[]
