# Cooling of a furnace wall: conduction through three layers,
# convection on the hot and the cold face.

!include furnace_materials.i   # shared layer data

[grid]
  cells   = 120      # along the wall
  spacing=2.5e-3
  layers = '0.10 0.05
            0.02'
  # cells per layer, one row per face
  split = '40 30 50;
       12 10   8'
[]


[faces]
    [hot]
      kind = convection
      coefficient = 85.0   # W/m2K
      far_field = ${initial/temperature}
    []
    [cold]
      kind=convection
      coefficient := 12.5
    []
[]

initial/temperature = 1373.15
notes = '''Layer order follows the drawing:
  brick, insulation, steel.
Keep the "cold" face last.'''
run/steps = 400
run/steps := 800   # longer run for the report
