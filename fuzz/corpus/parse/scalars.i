x = 1
y = -2.5e-3
name = hello
