# The heater screen from the home page's Heater button, off and then switched on.
settle 2
tap 527 325            # Heater
settle 1
shot heater_off
tap 295 224            # the switch
settle 1.5
shot heater_on
