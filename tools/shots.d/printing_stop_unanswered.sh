# The printing screen's stopping shade, held while the board does not report the plate's rise
# (until its lost heartbeat ends it, 15 s on). Side-bar button: stop (72,448).
walk_config() {
  print_at_start 600
}

expect_screen printing_stopping printing 60
expect_log printing_stopping '-> PRINTING\(3\)' 120
expect_log printing_stopping '層同步信號，當前層為2' 120
tap 72 448             # stop
expect_log printing_stopping '\[ printing \] stop question open'
sim_control silent
tap 860 445            # its confirmation
expect_log printing_stopping '-> STOPING\(7\)' 30
shot_moving printing_stopping
! grep -aq 'heartbeat not alive' "$(app_log)" ||
  fail printing_stopping "the board's silence had ended the stop before the picture"
