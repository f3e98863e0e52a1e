# comment

x = 1 # inline


[a] # after header
[]
