// settings subsystem
