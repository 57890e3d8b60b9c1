# The hardware-testing screen as it opens; the camera test's preview of the simulated camera,
# turned upright; the service rows shown by the hidden gesture (seven taps on the side bar's
# icon) and the factory panel opened from its row, idle and running; the connection check with
# its report; the strain-gauge test and the FPGA reset endurance test running.
tap 72 448             # the Settings tab
settle 0.6
tap 705 529            # Hardware Testing
settle 1.5
expect_screen hw_test hardware_testing
shot hw_test
# Two drags: the list stops at its end whatever the first one left.
swipe 700 650 700 150 600
settle 0.6
swipe 700 650 700 150 600
settle 1
shot hw_test_scrolled
tap 700 418            # Camera Test
expect_log hw_camera_test '\[ camera test \] start'
settle 3
shot hw_camera_test
tap 72 630             # the camera test's back button
settle 1
for _ in 1 2 3 4 5 6 7; do
  tap 72 96 80         # the side bar's icon
done
settle 0.6
swipe 700 650 700 150 600
settle 0.6
swipe 700 650 700 150 600
settle 1
expect_log hw_test_service_rows '\[ hardware test \] service rows shown'
shot hw_test_service_rows
tap 700 620            # 产测 Factory Test, the last row
expect_log hw_factory_panel '\[ factory \] panel open'
settle 1.5
shot hw_factory_panel
# The run reaches the camera item, whose box covers Stop, within about three seconds: Start,
# the picture and Stop go without the usual settling.
"$bin/glint-touch" --root "$ROOT" tap 1150 112  # Start: the run walks the rows
settle 0.3
expect_log hw_factory_running '\[ factory \] run started'
shot hw_factory_running
"$bin/glint-touch" --root "$ROOT" tap 1150 112  # Stop: the item under way ends, the focus stays
expect_log hw_factory_stopped '\[ factory \] run stopped'
settle 3
shot hw_factory_stopped
tap 72 630             # back closes the panel
settle 1
tap 700 200            # Connection Check (the list is still scrolled to its end)
expect_log hw_connection_check '\[ hardware test \] connection check open'
settle 1
shot hw_connection_check
tap 1103 112           # Start
expect_log hw_connection_report '\[ MESSAGE_BOX \] 建立 slot' 15
settle 1
shot hw_connection_report
box_tap middle         # OK
settle 0.6
tap 72 630             # back closes the connection check
settle 1
tap 700 326            # Strain Gauge Test
expect_log hw_strain_test '\[ strain \] test open'
settle 2
shot hw_strain_test
tap 72 630             # its back: the platform goes to the top
settle 1
tap 700 472            # FPGA Reset Test
expect_log hw_fpga_reset_test '\[ FPGA RESET TEST \] open'
settle 1
tap 1115 645           # Start
expect_log hw_fpga_reset_test '\[ FPGA RESET TEST \] start'
settle 3
shot hw_fpga_reset_test
tap 72 630             # its back stops the run
settle 1
