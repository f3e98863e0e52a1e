grid = ' 1  2
  3 ;4	5 '
empty = ''
also_empty = ""
words = "a b;c"
mixed = '-1 .5 x${y}z ${a ${b}}'
one = '7'
