# The engineering test screen, opened by its screen id through the UI hooks' command file (no
# button leads there), before and after a self-test run in which the motor and a temperature
# sensor report faults and the Z+ limit switch is pressed.
sim_control "selftest=2:1,0,1"
sim_control "selftest=8:1,1,0,1,1"
sim_control "limit=0,1,0"
load_screen engineering_test engineering_test
shot engineering_test
tap 146 140            # 开始自检
expect_log engineering_test_run '\[ owner \] self-test takes the hardware'
expect_log engineering_test_run '\[ selftest \] engineering test worker end' 180
shot engineering_test_run
tap 398 140            # Stop: back to the home page
expect_screen engineering_test_left mainpage
shot engineering_test_left
