# The heater screen from the home page's Tools tab, off and then switched on.
tap 72 271             # the Tools tab
tap 705 266            # Heating System
expect_screen heater_off heater
shot heater_off
tap 295 224            # the switch
expect_log heater_on '\[ HEATER \] ui_heater_set\(on=1\)'
shot heater_on
