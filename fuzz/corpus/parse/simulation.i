# Climate of a glass greenhouse through one spring day: air temperature
# and humidity on a coarse grid, written for the lumox command line.

[grid]
  dim = 2
  nx = 40
  ny = 20
  width = 24.0
  depth = 12.0
  height = 4.5
  # cells per bench, one row per aisle
  benches = '10 20 10;
             5 10 5'
[]

[zones]
  [seedlings]
    setpoint = 21.5
    humidity = 0.75
    lamps = '400 400 380'
  []
  [tomatoes]
    setpoint = 18.0
    humidity = 0.65
    lamps = '600 600 550'
  []
[]

[air]
  [inside]
    mixing = well_stirred
    order = 1
    initial = ${ambient/air}
  []
[]

ambient/air = 11.5

[vents]
  [roof]
    kind = flap
    sides = 'north south'
    opening = 0.35
  []
  [gable]
    kind = louvre
    sides = east
    leakage = 0.02
    outside_air = ${replace ambient/air}
  []
[]

[stepper]
  scheme = implicit_euler
  solver = newton
  dt = 0.5
  end_time = 86400
  tolerances = '1e-8 1e-10'
  # the later line wins: a short run for checking the set-up
  end_time := 600
[]

[report]
  prefix = day_${stepper/solver}
  snapshots = true
  table = true
  summary = '''Air temperature and humidity of both zones,
written every step.'''
[]
