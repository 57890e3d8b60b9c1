# A start refused while another holds the printer: vat cleaning runs when the command line's
# print comes, and the box names the cleaning and how to end it.
walk_config() {
  print_at_start 5
  # The command line's print comes 40 s after the start: by then the walk has the cleaning
  # running, and it runs on for 65 s, however busy the machine.
  export PRINTER_TEST_PRINT_DELAY_MS=40000
}
tap 72 271             # the Tools tab
tap 1052 266           # Vat Cleaning
expect_screen busy_box vat_cleaning
tap 1060 354           # the time slider's right end: 60 s, so the cleaning runs until 65 s
tap 712 583            # Start
expect_log busy_box '\[ owner \] vat cleaning takes the hardware'
expect_log busy_box '\[ tankclean \] Start, 60 s'
expect_log busy_box '\[ print \] start from the command line refused' 90
expect_box busy_box
shot busy_box
box_tap middle         # OK
tap 712 613            # Stop
expect_log busy_box '\[ tankclean \] Stop'
