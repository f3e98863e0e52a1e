seal = rope
hinge = left
