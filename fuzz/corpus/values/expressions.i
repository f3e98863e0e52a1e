x = ${a {b}}
y = ${a$}
z = ${}
w = ${${x} y}
v = '${raw a${b}z} 1'
u = ${s}
[s]
[]
