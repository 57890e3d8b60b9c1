# A start refused while another holds the printer: vat cleaning runs when the command line's
# print comes, and the box names the cleaning and how to end it.
walk_config() {
  print_at_start 5
  export PRINTER_TEST_PRINT_DELAY_MS=14000
}
settle 2
tap 72 271             # the Tools tab
settle 0.6
tap 1052 266           # Vat Cleaning
settle 1.5
expect_screen busy_box vat_cleaning
tap 712 583            # Start
expect_log busy_box '\[ owner \] vat cleaning takes the hardware'
expect_log busy_box '\[ print \] start from the command line refused' 30
expect_box busy_box
settle 1
shot busy_box
box_tap middle         # OK
settle 0.6
tap 712 613            # Stop
settle 1.5
