v = '''line
line ''two'' '''
w = """"""
x := """a'b"""
