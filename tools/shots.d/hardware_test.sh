# The hardware-testing screen as it opens; the camera test's preview of the simulated camera,
# turned upright; the service rows shown by the hidden gesture (seven taps on the side bar's
# icon) and the factory panel opened from its row, idle and running; the connection check with
# its report; the strain-gauge test and the FPGA reset endurance test running. Rows are found by
# their names wherever the list's length and the language's row heights put them.
tap 72 448             # the Settings tab
tap 705 529            # Hardware Testing
expect_screen hw_test hardware_testing
shot hw_test
show_row hw_test_scrolled "$(phrase Connect_check)"  # the last row: the list at its end
shot hw_test_scrolled
tap_row hw_camera_test "$(phrase Camera_Test)"
expect_log hw_camera_test '\[ camera test \] start'
expect_log hw_camera_test 'camera_valid_cb : [0-9]+ \] camera check'
shot_moving hw_camera_test   # the preview's frames follow each other
tap 72 630             # the camera test's back button
expect_log hw_camera_test '\[ camera test \] stop'
for _ in 1 2 3 4 5 6 7; do
  "$bin/glint-touch" --root "$ROOT" tap 72 96 80  # the side bar's icon
done
expect_log hw_test_service_rows '\[ hardware test \] service rows shown'
show_row hw_test_service_rows "产测 Factory Test"   # the last row: the list at its end
shot hw_test_service_rows
tap_row hw_factory_panel "产测 Factory Test"
expect_log hw_factory_panel '\[ factory \] panel open'
shot hw_factory_panel
# The fan and light items wait for the main board's self-test report of mode 0, the heater item
# for the heater board's of mode 6: withheld, each waits its 5.5 s bound, so the run stays on
# them, short of the camera item whose box would cover Stop, while it is pictured and stopped.
sim_control "selftest=0:none"
sim_control "selftest=6:none"
tap 1150 112           # Start: the run walks the rows
expect_log hw_factory_running '\[ factory \] run started'
shot hw_factory_running
tap 1150 112           # Stop: the item under way ends, the focus stays
expect_log hw_factory_stopped '\[ factory \] run stopped by the operator'
expect_log hw_factory_stopped '\[ factory test \] self-test mode [06]: no answer'
shot hw_factory_stopped
tap 72 630             # back closes the panel
expect_log hw_factory_stopped '\[ owner \] factory test lets go of the hardware'
tap_row hw_connection_check "$(phrase Connect_check)"
expect_log hw_connection_check '\[ hardware test \] connection check open'
shot hw_connection_check
sim_control "selftest=0:1,1,1"
sim_control "selftest=6:1,1,1"
tap 1103 112           # Start
expect_box hw_connection_report 60
shot hw_connection_report
box_tap middle         # OK
tap 72 630             # back closes the connection check
tap_row hw_strain_test "Strain Gauge Test"
expect_log hw_strain_test '\[ strain \] test open'
expect_log hw_strain_test '\[ strain \] reply='
shot hw_strain_test
tap 72 630             # its back: the platform goes to the top
tap_row hw_fpga_reset_test "FPGA Reset Test"
expect_log hw_fpga_reset_test '\[ FPGA RESET TEST \] open'
tap 1115 645           # Start
expect_log hw_fpga_reset_test '\[ FPGA RESET TEST \] start'
expect_log hw_fpga_reset_test '\[ FPGA RESET TEST \] round 1 '
shot hw_fpga_reset_test
tap 72 630             # its back stops the run
