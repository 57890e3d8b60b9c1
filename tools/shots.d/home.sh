# The home page as the printer starts.
shot home
