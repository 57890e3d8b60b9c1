// cloud subsystem
