# The resin-dripping countdown over the completion page of a short print.
walk_config() {
  print_at_start 6
}

expect_screen printing_dripping printing
settle 40
shot printing_dripping
settle 2
shot printing_dripping_later
