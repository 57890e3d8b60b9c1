# The connection check's report, then a print the phone app starts: the report is the check's,
# so the printing screen comes without it over its controls, and the completion page's OK
# leads home.
walk_config() {
  config "file_check=0"
  config "vat_stir=0"
  config "heater=0"
  mkdir -p "$ROOT/mnt/path"
  printf '%s\n' "layers 40" "lines 400" "bottom_layers 2" "exposure 1" "bottom_exposure 2" \
    "rect 1000 50 9000 350 255" >"$ROOT/part.txt"
  "$bin/vxmgen" "$ROOT/part.txt" "$ROOT/mnt/path/part.vxm" >/dev/null
}
expect_log check_report 'mqtt_login\. ret = 0\.' 60
tap 72 448             # the Settings tab
tap 705 529            # Hardware Testing
expect_screen check_report hardware_testing
tap_row check_report "$(phrase Connect_check)"
expect_log check_report '\[ hardware test \] connection check open'
sim_control "selftest=0:1,1,1"
sim_control "selftest=6:1,1,1"
tap 1103 112           # Start
expect_box check_report 60
shot check_report
"$bin/glint-phone" "$ROOT-cloud" print part.vxm --wait 1 >/dev/null
expect_log check_report_print '\[ print \] start from the cloud accepted' 60
expect_screen check_report_print printing 60
expect_log check_report_print '\[ MESSAGE_BOX \] slot [0-4] closes: its screen [0-9]+ was left'
expect_log check_report_print '層同步信號，當前層為2' 120
shot check_report_print
expect_log check_report_complete '\[ dripping \] countdown shown' 300
box_tap middle         # Skip on the dripping countdown
expect_log check_report_complete '\[ dripping \] countdown skipped'
shot check_report_complete
tap 1013 607           # OK of the completion page
expect_screen check_report_home mainpage
shot check_report_home
