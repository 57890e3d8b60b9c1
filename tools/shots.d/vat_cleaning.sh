# The home page's Tools tab with the chamber light on, then vat cleaning idle, preparing (the
# 5 s countdown over a black LCD) and exposing (the countdown over a white LCD), stopped.
settle 2
tap 72 271             # the Tools tab
settle 0.6
tap 705 529            # the chamber light
settle 1
shot tools_light_on
tap 705 529            # and off again
settle 0.6
tap 1052 266           # Vat Cleaning
settle 1.5
expect_screen vat_cleaning_idle vat_cleaning
shot vat_cleaning_idle
tap 712 583            # Start
settle 1.5
shot vat_cleaning_preparing
settle 4.5
shot vat_cleaning_exposing
tap 712 613            # Stop
settle 1.5
shot vat_cleaning_stopped
