# The printing screen's stopping shade, held while the board does not report the plate's rise.
# Side-bar button: stop (72,448).
walk_config() {
  print_at_start 600
}

settle 8
expect_screen printing_stopping printing
tap 72 448             # stop
sim_control silent
tap 860 445            # its confirmation
settle 2
shot printing_stopping
