note = '''first line
  second ''quoted'' line'''
plain = after
double = """"""
