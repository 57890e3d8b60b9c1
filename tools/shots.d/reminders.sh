# The maintenance reminders: the Z-axis dialog at the first home load, then the release-film
# and LCD dialogs once the board reported worn counters, and the warning icons.
walk_config() {
  config "total_runtime=7000000"
}
expect_screen reminder_z_axis mainpage
expect_log reminder_z_axis '\[ maintenance \] Z axis reminder at'
expect_box reminder_z_axis
shot reminder_z_axis
box_tap left           # Not now
sim_control "record-releases=52000"
sim_control "record-exposure-s=7800000"
# The Print tab asks the board for its record and checks the last answer it has: tapped again
# until the answer to an earlier tap is in.
for try in $(seq 10); do
  tap 72 96
  find_log_within '\[ maintenance \] LCD reminder at' 3 && break
  ((try < 10)) || fail reminder_lcd "no LCD reminder after 10 taps on the Print tab"
done
expect_box reminder_lcd
shot reminder_lcd
box_tap left           # Not now
shot reminder_film
# The film's box, opened before the LCD's, has the older buttons' line: 530 is inside it in
# every language.
tap 420 530            # Not now
shot reminder_icons
