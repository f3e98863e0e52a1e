a:=1
b :override= 2
[./x]
[//]
[]
[]
/a//y/ = 3
