x = '''open
