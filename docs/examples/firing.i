# Firing schedule for the small kiln.
[kiln]
  name = small_kiln
  shelves = 3
  !include door.i
[]

[schedule]
  # rate in degrees per hour, then the target in degrees
  ramps = '100 600;
           250 1040;
           60 1222'
  hold = 15
  cone = 6
[]

glaze = celadon
log_file = firing_${kiln/name}.log
notes = '''Load the tall jars first.
Keep celadon pieces off the bottom shelf.'''
