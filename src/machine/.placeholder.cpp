// machine subsystem
