a = 1 ?
b = 'x # y'
% d = 4
c : 2
