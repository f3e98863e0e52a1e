path = ${root}/out
nested = a${b ${c}}d
spaced = ${x y z}
sum = ${raw 1 + 2}
