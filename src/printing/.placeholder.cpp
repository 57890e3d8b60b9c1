// printing subsystem
