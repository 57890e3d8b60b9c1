// files subsystem
