# The heater screen from the home page's Tools tab, off and then switched on.
settle 2
tap 72 271             # the Tools tab
settle 0.6
tap 705 266            # Heating System
settle 1
expect_screen heater_off heater
shot heater_off
tap 295 224            # the switch
settle 1.5
shot heater_on
