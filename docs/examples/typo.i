[batch]
  name = spring
  log = batch_${batch/nam}.log
[]
