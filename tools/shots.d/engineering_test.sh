# The engineering test screen, opened by its screen id through the UI hooks' command file (no
# button leads there), before and after a self-test run in which the motor and a temperature
# sensor report faults and the Z+ limit switch is pressed.
walk_config() {
  export PRINTER_UI_HOOKS=1
}

sim_control "selftest=2:1,0,1"
sim_control "selftest=8:1,1,0,1,1"
sim_control "limit=0,1,0"
settle 1
for _ in $(seq 50); do [ -d "$ROOT/mnt/.ui_hooks" ] && break; sleep 0.1; done
echo "loadscreen 16" >"$ROOT/mnt/.ui_hooks/cmd"  # SCREEN_TEST
settle 2.5
expect_screen engineering_test engineering_test
shot engineering_test
tap 146 74             # 开始自检
settle 26              # seven items: an answer and 3 s each
shot engineering_test_run
tap 398 74             # Stop: back to the home page
settle 2.5
expect_screen engineering_test_left mainpage
shot engineering_test_left
