# The LCD test from the hardware-testing screen's row: the screen, the full-on run counting
# down from 15 s, and Stop.
walk_config() {
  # The countdown's ticks 300 ms: the run stands 45 s for its picture and the Stop after it.
  export PRINTER_TEST_COUNTDOWN_TICK_MS=300
}
tap 72 448             # the Settings tab
tap 705 529            # Hardware Testing
expect_screen lcd_test_idle hardware_testing
tap_row lcd_test_idle "$(phrase LCD_Test)"
expect_screen lcd_test_idle lcd_test
expect_log lcd_test_idle '\[ owner \] LCD test lets go of the hardware'  # the FPGA reset's end
shot lcd_test_idle
tap 367 615            # Light Up
expect_log lcd_test_countdown '\[ lcd test \] run pattern 1 for 15 s'
expect_log lcd_test_countdown '\[ lcd test \] worker start'
shot lcd_test_countdown
! grep -aq 'worker end' <(tail -c +$((log_seen + 1)) "$(app_log)") ||
  fail lcd_test_countdown "the run was over before the picture"
tap 640 637            # Stop
expect_log lcd_test_stopped '\[ lcd test \] stopped, first_use 0; worker end'
shot lcd_test_stopped
