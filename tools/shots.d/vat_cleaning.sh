# The home page's Tools tab with the chamber light on, then vat cleaning idle, preparing (the
# 5 s countdown over a black LCD) and exposing (the countdown over a white LCD), stopped.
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
shot_moving vat_cleaning_preparing  # a countdown: never still
! grep -aq 'SetExposureSwitch: 1' <(tail -c +$((log_seen + 1)) "$(app_log)") ||
  fail vat_cleaning_preparing "the exposure had begun before the picture"
expect_log vat_cleaning_exposing '\[ Exposure Switch \] SetExposureSwitch: 1' 60
shot vat_cleaning_exposing
! grep -aq '\[ tankclean \].*worker end' <(tail -c +$((log_seen + 1)) "$(app_log)") ||
  fail vat_cleaning_exposing "the cleaning was over before the picture"
tap 712 613            # Stop
expect_log vat_cleaning_stopped '\[ tankclean \] Stop'
expect_log vat_cleaning_stopped '\[ tankclean \].*worker end'
shot vat_cleaning_stopped
