a = ${b}
b = ${c}
c = ${a}
self = ${self}
r = ${replace ${raw s/ p}}
[s]
p = '1 2; 3'
[]
t = '${s/p}; 4'
e = ${env ${env NOPE}}
v = ${env LUMOX_FUZZ_VAR}
