# The LCD test from the hardware-testing screen's row: the screen, the full-on run counting
# down from 15 s, and Stop.
tap 72 448             # the Settings tab
settle 0.6
tap 705 529            # Hardware Testing
settle 1.5
tap 700 640            # LCD Test (after the FPGA reset)
settle 2
expect_screen lcd_test_idle lcd_test
shot lcd_test_idle
tap 367 615            # Light Up
settle 2.5
shot lcd_test_countdown
tap 640 637            # Stop
settle 1
shot lcd_test_stopped
