x
y = 1
