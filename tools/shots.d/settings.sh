# The settings screens from the home page: Printer Info, Language, System (top, middle and
# bottom of its list, the name keyboard, the standby panel, the factory-reset overlay), and the
# first-use guide's Language page and naming page reached through "Initial setup". The System
# list's rows are found by their names wherever each language's row heights put them.
tap 72 624             # the Info tab
tap 358 266            # Printer Info
expect_screen printer_info printer_info
shot printer_info
tap 72 630
expect_screen language mainpage
tap 72 448             # the Settings tab
tap 358 266            # Language
expect_screen language language
shot language
tap 72 630
expect_screen system_top mainpage
tap 72 448             # the Settings tab
tap 358 529            # System
expect_screen system_top system
shot system_top
tap 700 232            # the printer's name, the first row
expect_log system_name_keyboard '\[ui_system\] name keyboard open'
shot system_name_keyboard
tap 72 630             # back: the keyboard closes
show_row system_middle "$(phrase Standby_Time)"
shot system_middle
tap_row system_standby "$(phrase Standby_Time)"
expect_log system_standby '\[ui_system\] standby panel open'
shot system_standby
tap 72 630             # back: the panel closes
show_row system_bottom "$(phrase sentence_14)"   # the last row: the list at its end
shot system_bottom
tap_row system_factory_reset "$(phrase sentence_14)"
expect_log system_factory_reset '\[ui_system\] factory reset box open'
shot system_factory_reset
box_tap left           # Cancel
tap_row system_initial_setup "$(phrase Initial_Setup)"
expect_box system_initial_setup
shot system_initial_setup
box_tap right
expect_screen language_guide language
shot language_guide
tap 1175 615           # next: the naming page
shot naming_page
tap 640 273            # the name field
shot naming_keyboard
