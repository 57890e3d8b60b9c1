# The first-print wizard: the resin page before and after a choice, the two instructions, the
# start page of the test print and its way back to the last instruction; then the test print
# (its printing screen with no wizard over it) and its end: the completion page (after
# skipping the dripping countdown), the dripping page's pictures and the help page under it.
walk_config() {
  config "first_use=4"
  # The boards' slower pace: the 12 layers last about 45 s, so the print is pictured under way
  # on a busy machine.
  RUN_ARGS=(--report-ms 800)
}
expect_log wizard_resins '\[ Tremmix \] first-print wizard shown'
shot wizard_resins
tap 640 356            # the second resin
shot wizard_resin_chosen
tap 967 617            # Next
shot wizard_step1
tap 860 518            # Next in the instruction box
shot wizard_step2
tap 860 518            # Next: the start page
shot wizard_start
tap 313 617            # Back: the last instruction again
shot wizard_start_back
tap 860 518            # Next: the start page again
tap 859 425            # Print: the test print starts
expect_log wizard_printing '\[ print \] start from the first-use guide accepted'
expect_log wizard_printing '層同步信號，當前層為2' 180
shot wizard_printing
! grep -aq -- '-> STOP_HAND(9)' "$(app_log)" ||
  fail wizard_printing "the print was over before the picture"
expect_log first_print_complete '\[ dripping \] countdown shown' 300
expect_log first_print_complete '-> COMPLETE\(11\)' 60
box_tap middle         # Skip on the dripping countdown
expect_log first_print_complete '\[ dripping \] countdown skipped'
shot first_print_complete
tap 1013 607           # OK: the help page and the dripping page over it
shot_moving first_print_dripping      # its picture drips
shot_moving first_print_dripping_later
tap 640 647            # OK of the dripping page
shot first_print_help
