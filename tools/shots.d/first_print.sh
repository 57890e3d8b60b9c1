# The first-print wizard: the resin page before and after a choice, the two instructions and
# the start page of the test print.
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
