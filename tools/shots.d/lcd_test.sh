# The LCD test screen in the first-use guide, reached as a fresh printer reaches it (language,
# name, Wi-Fi): the guide's introduction, its skip question and LCD step, the white and grid
# steps counting down (10 s each, slowed), then the levelling check that carries the guide on.
walk_config() {
  config "first_use=1"
  # The countdowns' ticks 300 ms: each 10 s step stands 30 s for its picture on a busy machine.
  export PRINTER_TEST_COUNTDOWN_TICK_MS=300
}
expect_log lcd_test_guide_intro '\[boot\].*language screen loaded'
tap 1175 615           # language: next
tap 1175 615           # name: next
expect_log lcd_test_guide_intro '\[ wifi \] iwlist scan done' 60
tap 1175 615           # Wi-Fi: next (no network joined)
expect_screen lcd_test_guide_intro lcd_test
shot lcd_test_guide_intro
tap 407 587            # Skip
shot lcd_test_guide_skip
box_tap left           # No
tap 873 587            # Next
shot lcd_test_guide_lcd_step
tap 640 587            # Next: the white step
expect_log lcd_test_guide_white '\[ lcd test \] guide: white step'
expect_log lcd_test_guide_white '\[ lcd test \] worker start'
shot lcd_test_guide_white
! grep -aq 'countdown done, first_use 1' "$(app_log)" ||
  fail lcd_test_guide_white "the white step was over before the picture"
expect_log lcd_test_guide_grid '\[ lcd test \] countdown done, first_use 1' 120
expect_log lcd_test_guide_grid '\[ lcd test \] worker start'
shot lcd_test_guide_grid
! grep -aq 'countdown done, first_use 2' "$(app_log)" ||
  fail lcd_test_guide_grid "the grid step was over before the picture"
expect_log lcd_test_guide_levelling '\[ lcd test \] countdown done, first_use 3' 120
expect_screen lcd_test_guide_levelling level_detect
expect_log lcd_test_guide_levelling '\[ smart_leveling \] loaded'
shot lcd_test_guide_levelling
