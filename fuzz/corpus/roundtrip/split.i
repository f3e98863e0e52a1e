ñpre = 1
x = 1
post := 2