# The first-print wizard: the resin page before and after a choice, the two instructions and
# the start page of the test print; then the test print's end: the completion page (after
# skipping the dripping countdown), the dripping page's pictures and the help page under it.
walk_config() {
  config "first_use=4"
}
shot wizard_resins
tap 640 356            # the second resin
shot wizard_resin_chosen
tap 967 617            # Next
shot wizard_step1
tap 860 518            # Next in the instruction box
shot wizard_step2
tap 860 518            # Next: the start page
shot wizard_start
tap 859 465            # Print: the test print starts
settle 8
shot wizard_printing

wait_log "-> COMPLETE\\(11\\)" 300
settle 2
tap 640 518            # Skip on the dripping countdown
settle 1
shot first_print_complete
tap 1013 607           # OK: the help page and the dripping page over it
settle 0.5
shot first_print_dripping
settle 0.5
shot first_print_dripping_later
tap 640 647            # OK of the dripping page
settle 1
shot first_print_help
