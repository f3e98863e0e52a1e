# Heat conduction in a plate with a heated strip: a two-dimensional
# transient run, written for the lumox command line.

[mesh]
  dim = 2
  nx = 40
  ny = 20
  xmin = 0.0
  xmax = 0.2
  ymin = 0.0
  ymax = 0.1
  # element counts per block, one row per block
  blocks = '10 20 10;
            5 10 5'
[]

[materials]
  [steel]
    density = 7850
    specific_heat = 490.0
    conductivity = '45.0 45.0 41.5'
  []
  [copper]
    density = 8960
    specific_heat = 385.0
    conductivity = '401 401 398'
  []
[]

[variables]
  [temperature]
    family = LAGRANGE
    order = FIRST
    initial = ${initial_conditions/ambient}
  []
[]

initial_conditions/ambient = 293.15

[boundary_conditions]
  [heated_strip]
    type = DirichletBC
    boundary = 'left bottom'
    value = 573.15
  []
  [cooled_edge]
    type = ConvectiveFluxBC
    boundary = right
    coefficient = 25.0
    far_field = ${replace initial_conditions/ambient}
  []
[]

[executioner]
  type = Transient
  solver = newton
  dt = 0.5
  end_time = 600
  tolerances = '1e-8 1e-10'
  # the later line wins: a short run for checking the set-up
  end_time := 60
[]

[outputs]
  file_base = plate_${executioner/solver}
  exodus = true
  csv = true
  description = '''Temperature field of a steel plate
with a copper strip; written every step.'''
[]
