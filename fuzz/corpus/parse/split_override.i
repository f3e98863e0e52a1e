õa = 1
b/c = 2
x = 1
b/c := 3