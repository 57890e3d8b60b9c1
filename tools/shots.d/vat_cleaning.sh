# The home page's Tools tab with the chamber light on, then vat cleaning idle, preparing (the
# 5 s countdown over a black LCD) and exposing (the countdown over a white LCD), stopped.
walk_config() {
  # The countdowns' ticks 600 ms: the preparation's five seconds stand 30 s, long enough for
  # the picture on a busy machine.
  export PRINTER_TEST_COUNTDOWN_TICK_MS=600
}
tap 72 271             # the Tools tab
tap 705 529            # the chamber light
expect_log tools_light_on '\[ CHAMBER LIGHT \] ui_light_set\(on=1\)'
shot tools_light_on
tap 705 529            # and off again
expect_log vat_cleaning_idle '\[ CHAMBER LIGHT \] ui_light_set\(on=0\)'
tap 1052 266           # Vat Cleaning
expect_screen vat_cleaning_idle vat_cleaning
shot vat_cleaning_idle
tap 712 583            # Start
expect_log vat_cleaning_preparing '\[ tankclean \] start, [0-9]+ s'
expect_log vat_cleaning_preparing '\[ tankclean \] preparing, 5 s'
shot vat_cleaning_preparing   # a countdown: still between its seconds
! grep -aqE 'preparing, 1 s|SetExposureSwitch: 1' <(tail -c +$((log_seen + 1)) "$(app_log)") ||
  fail vat_cleaning_preparing "the countdown was at its last second or over before the picture"
expect_log vat_cleaning_exposing '\[ Exposure Switch \] SetExposureSwitch: 1' 120
shot vat_cleaning_exposing
! grep -aq '\[ tankclean \].*worker end' <(tail -c +$((log_seen + 1)) "$(app_log)") ||
  fail vat_cleaning_exposing "the cleaning was over before the picture"
tap 712 613            # Stop
expect_log vat_cleaning_stopped '\[ tankclean \] Stop'
expect_log vat_cleaning_stopped '\[ tankclean \].*worker end'
shot vat_cleaning_stopped
