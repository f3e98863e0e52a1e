!include
x = 1
