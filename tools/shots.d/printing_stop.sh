# The printing screen's stop: the stop box's Confirm; the simulated plate rises within a
# second, so the stopping shade is gone by the first picture and the home page is what shows.
walk_config() {
  print_at_start 600
}

settle 8
expect_screen printing_stopped_home printing
tap 72 448
expect_log printing_stopped_home '\[ printing \] stop question open'
tap 860 445            # Confirm
settle 3
expect_screen printing_stopped_home mainpage
shot printing_stopped_home
