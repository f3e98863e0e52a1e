x = 8${a}
y = 1.5${a}z
w = ${a}8${b}c
v = a${b}
