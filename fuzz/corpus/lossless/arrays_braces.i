# arrays with brace expressions, and blank lines split by carriage returns
[kiln]
  scale = 2
  zones = '${kiln/scale} ${fn ${kiln/scale}}x 3;
           4 ${a$}b}   5'
  names = "left ${kiln/scale}right; ${ "'" }"
  empty = ''


  edges = ' 1 ;2'
[]
