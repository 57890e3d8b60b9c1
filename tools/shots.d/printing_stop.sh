# The printing screen's stop: the stop box's Confirm; the simulated plate rises within a
# second, so the stopping shade is gone by the first picture and the home page is what shows.
walk_config() {
  print_at_start 600
}

expect_screen printing_stopped_home printing 60
expect_log printing_stopped_home '-> PRINTING\(3\)' 120
expect_log printing_stopped_home '層同步信號，當前層為2' 120
tap 72 448             # stop
expect_log printing_stopped_home '\[ printing \] stop question open'
tap 860 445            # Confirm
expect_log printing_stopped_home '-> STOPPED\(8\)' 60
expect_screen printing_stopped_home mainpage 60
shot printing_stopped_home
