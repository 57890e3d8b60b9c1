// calibration subsystem
