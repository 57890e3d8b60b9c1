# The maintenance reminders: the Z-axis dialog at the first home load, then the release-film
# and LCD dialogs once the board reported worn counters, and the warning icons.
walk_config() {
  config "total_runtime=7000000"
}
expect_screen reminder_z_axis mainpage
shot reminder_z_axis
box_tap right          # Not now
sim_control "record-releases=52000"
sim_control "record-exposure-s=7800000"
settle 1
tap 72 96              # Print tab: asks the board for its record
settle 1
tap 72 96              # the check sees the answer
expect_log reminder_lcd '\[ maintenance \] LCD reminder at'
settle 0.5
shot reminder_lcd
box_tap right          # Not now
shot reminder_film
# The film's box, opened before the LCD's, has the older buttons' line: 530 is inside it in
# every language.
tap 860 530            # Not now
shot reminder_icons
