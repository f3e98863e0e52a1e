a = '1 2; 3 4'
b = "x  y
  z"
c = ''
d = 'a${b}c ; ${x y}'
