# The home page as the printer starts, then each of its tabs.
shot home
tap 72 271
settle
shot home_tools
tap 72 448
settle
shot home_settings
tap 72 624
settle
shot home_info
tap 72 96
settle
shot home_print
