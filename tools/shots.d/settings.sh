# The settings screens from the home page: Printer Info, Language, System (top, middle and
# bottom of its list, the name keyboard, the standby panel, the factory-reset overlay), and the
# first-use guide's Language page and naming page reached through "Initial setup".
tap 72 624             # the Info tab
settle 0.6
tap 358 266
expect_screen printer_info printer_info
shot printer_info
tap 72 630
tap 72 448             # the Settings tab
settle 0.6
tap 358 266
expect_screen language language
shot language
tap 72 630
tap 72 448             # the Settings tab
settle 0.6
tap 358 529
expect_screen system_top system
shot system_top
tap 700 232
expect_log system_name_keyboard '\[ui_system\] name keyboard open'
shot system_name_keyboard
tap 72 630
# Slow drags carry no momentum: 1000 px down, the standby row near the top.
swipe 700 620 700 120 3000
swipe 700 620 700 120 3000
shot system_middle
tap 600 255
expect_log system_standby '\[ui_system\] standby panel open'
shot system_standby
tap 72 630
swipe 700 660 700 180 300
swipe 700 660 700 180 300
swipe 700 660 700 180 300
swipe 700 660 700 180 300
# A last slow drag once the flicks have run out: the list rests at its end.
settle 1
swipe 700 660 700 180 1500
settle 1
shot system_bottom
tap 600 618
expect_log system_factory_reset '\[ui_system\] factory reset box open'
shot system_factory_reset
tap 420 517
tap 600 326
expect_log system_initial_setup '\[ MESSAGE_BOX \] 建立 slot'
shot system_initial_setup
box_tap right
settle 1
expect_screen language_guide language
shot language_guide
tap 1175 615
shot naming_page
tap 640 273
shot naming_keyboard
