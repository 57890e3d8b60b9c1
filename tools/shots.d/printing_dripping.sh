# The resin-dripping countdown over the completion page of a short print.
walk_config() {
  print_at_start 6
}

expect_screen printing_dripping printing 60
expect_log printing_dripping '\[ dripping \] countdown shown' 300
expect_log printing_dripping '-> COMPLETE\(11\)' 60
shot printing_dripping
shot_moving printing_dripping_later   # two seconds on
