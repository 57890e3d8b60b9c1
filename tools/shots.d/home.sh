# The home page as the printer starts, then each of its tabs (and the Error Log box without
# a stick).
expect_screen home mainpage
shot home
tap 72 271
shot home_tools
tap 72 448
shot home_settings
tap 72 624
shot home_info
tap 705 266            # Error Log without a stick: the box asks for one
expect_box home_error_log_no_stick
shot home_error_log_no_stick
box_tap middle         # OK
tap 72 96
shot home_print
