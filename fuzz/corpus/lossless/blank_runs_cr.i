a = 1



# runs split by a carriage return

b = 2
